#pragma once

#include "corvex/decode/HevcTiles.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvex {

// Decodes tiles with libde265's own API: for photos too small to gain from loading
// libavcodec, without loading libheif either. Any warning of the decoder counts as damage.
std::unique_ptr<TileDecoder> NewLibde265TileDecoder();
// The same, with libde265's own threads decoding rows of each picture in parallel (where its
// encoder wrote them as parallel wavefronts): for a photo of one image, which leaves the
// tile threads idle.
std::unique_ptr<TileDecoder> NewThreadedLibde265Decoder(int workerThreads);

// The same for tiles of 9 to 16 bits, 4:2:0 or 4:2:2, handed out at their depth
// (DecodedTile::deepPlanes).
std::unique_ptr<TileDecoder> NewDeepLibde265TileDecoder();

// A 4:2:0 picture of 9 to 16 bits, kept at its depth: packed planes, strides width and
// (width + 1) / 2, with the colour description its stream declares.
struct Deep420Image
{
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<uint16_t> luma, blueDiff, redDiff;
    int matrixCoefficients = 2;
    bool fullRange = false;
    int transfer = 2;
};

// One HEVC image coded as hvcC's parameter sets followed by data's NAL units, when it is one
// undamaged 4:2:0 picture of 9 to 16 bits and at most codedPixelLimit pixels; with more than
// one worker thread, libde265's threads decode its rows in parallel where they can.
bool DecodeDeepHevc(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit, Deep420Image &image,
                    int workerThreads = 0);

} // namespace corvex
