#pragma once

// A gain map item's samples as coded (not turned): its luma plane, 8 bits, whether the
// item is grey (4:0:0) or YCbCr.
#include "corvex/container/HeifBoxes.h"

#include <libheif/heif.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace corvex {

struct GreyPlane
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples; // width x height
};

// Through libheif: the primary image's auxiliary item auxId.
std::optional<GreyPlane> DecodeAuxiliaryGrey(heif_image_handle *primary, uint32_t auxId);

// Through our own reading of the boxes and libavcodec, for files libheif refuses: an 'hvc1'
// item or a grid of them, 8-bit.
std::optional<GreyPlane> DecodeItemGrey(std::FILE *file, const HeifMeta &meta, uint32_t itemId);

} // namespace corvex
