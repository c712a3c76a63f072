#pragma once

#include "corvex/api/corvex.h"

#include <cerrno>
#include <cstdint>

namespace corvex {

// What became of one call: done, or why not (the reasons corvex.h gives callers), with
// the system's error number where the system gave one.
struct Outcome
{
    uint32_t failure = 0; // 0 when done, else a CORVEX_FAIL_ reason
    int systemError = 0;

    bool done() const { return failure == 0; }

    static Outcome Done() { return {}; }
    static Outcome Argument() { return {CORVEX_FAIL_ARGUMENT, 0}; }
    static Outcome InputUnreadable(int error) { return {CORVEX_FAIL_INPUT_UNREADABLE, error}; }
    static Outcome NotDecoded(int error = 0) { return {CORVEX_FAIL_NOT_DECODED, error}; }
    // EIO when the writer could not say why: a write failure always carries a reason.
    static Outcome OutputUnwritable(int error) { return {CORVEX_FAIL_OUTPUT_UNWRITABLE, error != 0 ? error : EIO}; }

    static Outcome TooLarge() { return {CORVEX_FAIL_TOO_LARGE, 0}; }

    // The C API's result: 1 when done, else the reason in bits 8..15 and the error number in
    // bits 16..30, the lowest byte 0.
    int32_t result() const
    {
        if (done())
            return 1;
        const uint32_t error = systemError > 0 && systemError <= 0x7FFF ? uint32_t(systemError) : 0u;
        return int32_t((error << 16) | ((failure & 0xFFu) << 8));
    }
};

} // namespace corvex
