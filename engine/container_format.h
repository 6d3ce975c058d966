/*
 * container_format.h: the facts of the two containers around a DEFLATE
 * stream that the engine reads and writes: the gzip member (RFC 1952),
 * read by gzip.cpp and unzip.cpp and written by zip.cpp, and the zip
 * local file header and data descriptor, of which the reader takes the
 * first entry (gzip.cpp, unzip.cpp).
 *
 * Constants only, all fixed at compile time.
 */
#ifndef KOVRA_ENGINE_CONTAINER_FORMAT_H
#define KOVRA_ENGINE_CONTAINER_FORMAT_H

#include <cstdint>

/* ---- Compression methods, as both containers number them --------------- */

constexpr int STORED = 0;   /* the data as it is (zip only) */
constexpr int DEFLATED = 8; /* a DEFLATE stream */

/* ---- gzip member -------------------------------------------------------- */

/*
 * The header: magic (2 bytes), method, flags, MTIME (4 bytes, little-
 * endian), extra flags, operating system; then the optional fields that
 * the flags announce.  The trailer after the stream: the CRC-32 and the
 * length modulo 2^32 of the data, 4 bytes each, little-endian.
 */
inline constexpr uint8_t GZIP_MAGIC[2] = {0x1f, 0x8b};
inline constexpr uint8_t OLD_GZIP_MAGIC[2] = {0x1f, 0x9e}; /* read, never written */
constexpr unsigned GZIP_TRAILER_SIZE = 8;

/* Header flags. */
constexpr int GZ_CONTINUATION = 0x02; /* part of a multi-part file: refused */
constexpr int GZ_EXTRA_FIELD = 0x04;  /* a length-prefixed extra field follows */
constexpr int GZ_ORIG_NAME = 0x08;    /* the source's name follows, zero-terminated */
constexpr int GZ_COMMENT = 0x10;      /* a zero-terminated comment follows */
constexpr int GZ_ENCRYPTED = 0x20;    /* refused */
constexpr int GZ_RESERVED = 0xC0;     /* refused */

/* Extra flags: how hard the compressor worked (lm_init sets them by level). */
constexpr int GZ_XFL_SLOWEST = 2; /* the best compression */
constexpr int GZ_XFL_FASTEST = 4; /* the fastest compression */

/* The operating system that the members written here name: NTFS (Windows). */
constexpr uint8_t GZIP_OS_CODE = 11;

/* ---- zip local file header ---------------------------------------------- */

constexpr uint32_t LOCSIG = 0x04034b50; /* its signature, little-endian: 50 4b 03 04 */
inline constexpr uint8_t PKZIP_MAGIC[4] = {LOCSIG & 0xff, (LOCSIG >> 8) & 0xff, (LOCSIG >> 16) & 0xff,
                                           LOCSIG >> 24};

/* Offsets in the local file header. */
constexpr unsigned LOCFLG = 6;  /* general-purpose flags */
constexpr unsigned LOCHOW = 8;  /* compression method */
constexpr unsigned LOCCRC = 14; /* CRC-32 */
constexpr unsigned LOCSIZ = 18; /* compressed size */
constexpr unsigned LOCLEN = 22; /* uncompressed size */
constexpr unsigned LOCFIL = 26; /* name length */
constexpr unsigned LOCEXT = 28; /* extra field length */
constexpr unsigned LOCHDR = 30; /* size of the fixed part */

/* General-purpose flags. */
constexpr int ZIP_ENCRYPTED = 0x01;       /* refused */
constexpr int ZIP_DATA_DESCRIPTOR = 0x08; /* CRC and sizes follow the data */

/* Offsets in the data descriptor (with its signature). */
constexpr unsigned EXTCRC = 4;
constexpr unsigned EXTLEN = 12;
constexpr unsigned EXTHDR = 16;

#endif
