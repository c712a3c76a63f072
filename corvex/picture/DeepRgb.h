#pragma once

#include "corvex/picture/PlaneBytes.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace corvex {

struct HeifMeta;

// Interleaved 8-bit R, G, B of a picture whose samples had `bits` bits.
struct DeepRgbPicture
{
    int width = 0;
    int height = 0;
    int bits = 0;
    PlaneBytes rgb; // every sample written by the tiles pasted on it
};

// The primary image of a photo of 9 to 16 bits as libheif 1.15 decodes it to RGB of its
// depth, each sample then scaled to the nearest 8-bit value, without libheif: one HEVC image or a grid of equal HEVC
// tiles, 4:2:0, nothing turned, mirrored or cropped, at most maxPixels pixels. Like libheif, each tile is made RGB by
// its own colour box when it has one, else by what its stream declares, and pasted onto the canvas. False, and nothing
// decoded, for any other photo or any damage.
bool DecodeDeepRgbLikeLibheif(std::FILE *file, const HeifMeta &meta, int64_t maxPixels, DeepRgbPicture &picture);

} // namespace corvex
