#pragma once

#include "corvex/api/corvex.h"

#include <cstdint>

// The decoder library opened for as long as this object lives. One handle serves any
// number of threads: every conversion call carries its own settings.
class DecoderLibrary
{
public:
    DecoderLibrary() : m_handle(corvexlib_init(CORVEX_INIT_CODE)) {}
    ~DecoderLibrary() { corvexlib_uninit(m_handle); }
    DecoderLibrary(const DecoderLibrary &) = delete;
    DecoderLibrary &operator=(const DecoderLibrary &) = delete;

    uint32_t handle() const { return m_handle; }

private:
    uint32_t m_handle;
};
