#pragma once

#include "corvex/HevcDirect.h"

#include <memory>

namespace corvex {

// Decodes tiles with libde265's own API: for photos too small to gain from loading
// libavcodec, without loading libheif either. Any warning of the decoder counts as damage.
std::unique_ptr<TileDecoder> NewLibde265TileDecoder();

} // namespace corvex
