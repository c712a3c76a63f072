#pragma once

// A photo's HEVC tiles of 9 to 16 bits decoded at their depth into one 4:2:0 or 4:2:2
// picture, for the ways that convert the samples themselves (HdrJpeg.h).
#include "corvex/decode/HevcTiles.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace corvex {

struct HeifMeta;

// Planes of 16-bit samples; chroma rows as many as luma rows for 4:2:2, half as many
// (rounded up) for 4:2:0, each chroma sample two luma samples wide.
struct DeepYccPicture
{
    int width = 0;
    int height = 0;
    int bits = 0;
    bool chroma422 = false;
    const uint16_t *planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0}; // in samples
    // How libheif 1.15 makes the samples RGB: by each tile's own colour box, else by what
    // its stream declares; the same for every tile.
    int matrixCoefficients = 2;
    bool fullRange = false;

    // What the planes live in: a grid's canvas, or the decoder still holding a single
    // image's picture.
    std::vector<uint16_t> canvas;
    std::unique_ptr<TileDecoder> decoder;

    int chromaHeight() const { return chroma422 ? height : (height + 1) / 2; }
    const uint16_t *row(int plane, int y) const { return planes[plane] + ptrdiff_t(y) * strides[plane]; }
};

// The primary image at its depth: one HEVC image or a grid of equal tiles, all 4:2:0 or
// all 4:2:2 of one depth above 8 bits, nothing turned, mirrored or cropped, at most
// maxPixels. Each thread makes its tile decoder with newDecoder, which must hand out deep
// samples. False, with nothing kept, for any other photo, any damage, or tiles made RGB
// by different matrices or ranges.
bool DecodeDeepTiles(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels,
                     const TileDecoderFactory &newDecoder, DeepYccPicture &picture);

} // namespace corvex
