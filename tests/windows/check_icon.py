#!/usr/bin/env python3
"""check_icon.py ICO WINDOW: compares the 32 x 32 image of an X window's
_NET_WM_ICON (as Wine exports a window class icon) with the image of the
icon file ICO (the launcher's MAIN_ICON: 32 x 32, 4 bits per pixel, with
an AND mask).  Opaque pixels must carry the same colour, transparent ones
an alpha of 0.  Exit status: 0 same picture, 1 another picture, 2 no icon
to compare (no property, no 32 x 32 image, unreadable file)."""
import struct
import subprocess
import sys


def main_icon_pixels(path):
    """ARGB values of the icon's first image, top row first; None for a
    transparent pixel."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1 or count < 1:
        raise ValueError("not an icon file")
    width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    hdr = struct.unpack_from("<IiiHHIIiiII", data, offset)
    bmp_w, bmp_h, bpp = hdr[1], hdr[2] // 2, hdr[4]
    if (bmp_w, bmp_h, bpp) != (32, 32, 4):
        raise ValueError("icon image is %dx%d, %d bits" % (bmp_w, bmp_h, bpp))
    pal_at = offset + hdr[0]
    palette = [struct.unpack_from("<BBBB", data, pal_at + 4 * i) for i in range(16)]
    xor_at = pal_at + 64
    xor_row = 16           # 32 pixels of 4 bits, already a multiple of 4 bytes
    and_at = xor_at + xor_row * 32
    and_row = 4            # 32 bits
    pixels = []
    for y in range(32):
        row = 31 - y       # bottom-up
        for x in range(32):
            byte = data[xor_at + row * xor_row + x // 2]
            index = byte >> 4 if x % 2 == 0 else byte & 15
            mask = data[and_at + row * and_row + x // 8] >> (7 - x % 8) & 1
            if mask:
                pixels.append(None)
            else:
                b, g, r, _ = palette[index]
                pixels.append(0xFF000000 | r << 16 | g << 8 | b)
    return pixels


def window_icon_pixels(window):
    """The 32 x 32 image of the window's _NET_WM_ICON, or None."""
    out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True).stdout
    if "=" not in out:
        return None
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
    i = 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        if w == 32 and h == 32:
            return values[i + 2:i + 2 + 1024]
        i += 2 + w * h
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    try:
        want = main_icon_pixels(sys.argv[1])
    except (OSError, ValueError, struct.error) as e:
        print("check_icon: %s: %s" % (sys.argv[1], e))
        return 2
    got = window_icon_pixels(sys.argv[2])
    if got is None or len(got) != 1024:
        print("check_icon: window %s has no 32 x 32 _NET_WM_ICON" % sys.argv[2])
        return 2
    wrong = 0
    for w, g in zip(want, got):
        if w is None:
            wrong += (g >> 24) != 0
        else:
            wrong += g != w
    if wrong:
        print("check_icon: %d of 1024 pixels differ from the icon" % wrong)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
