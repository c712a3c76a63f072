#include "corvex/corvex.h"

// Placeholder until the HEIC decoder lands: every decode fails.
extern "C" {

uint32_t corvexlib_init(uint32_t code)
{
    return code == CORVEX_INIT_CODE ? 1u : 0u;
}

int32_t corvexlib_decodeHeic(uint32_t, const char *, const char *, int32_t)
{
    return 0;
}

void corvexlib_setKeepExif(uint32_t, int32_t) {}

void corvexlib_uninit(uint32_t) {}
}
