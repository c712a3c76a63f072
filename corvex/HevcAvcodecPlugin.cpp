#include "corvex/HevcAvcodecPlugin.h"

bool RegisterAvcodecHevcDecoder()
{
    return false; // not written yet: libde265 decodes everything
}

void SetAvcodecHevcDecoderEnabled(bool) {}
