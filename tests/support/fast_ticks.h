/*
 * fast_ticks.h: the POSIX emulation's tick count driven by a test.  While
 * a FastTicks lives, a thread of its own moves the tick count forward by
 * step milliseconds every real millisecond, so that a deadline of seconds
 * on it passes in a fraction of that; a step of 0 holds it still, so that
 * no deadline on it ever passes.  Timed waits of the emulation measure
 * their time on the tick count too.
 */
#ifndef KOVRA_TESTS_SUPPORT_FAST_TICKS_H
#define KOVRA_TESTS_SUPPORT_FAST_TICKS_H

#include "platform/win.h"

#include <atomic>
#include <chrono>
#include <thread>

struct FastTicks {
    std::atomic<bool> stop{false};
    std::thread driver;

    explicit FastTicks(DWORD step = 50)
        : driver([this, step] {
              for (DWORD at = GetTickCount(); !stop.load(); at += step) {
                  kv_shift_tick_count(at);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~FastTicks()
    {
        stop = true;
        driver.join();
    }
    FastTicks(const FastTicks &) = delete;
    FastTicks &operator=(const FastTicks &) = delete;
};

#endif
