#pragma once

// The HEVC tile decoder built on libavcodec, in the libavcodec module only
// (libcorvex-avcodec.so): the library reaches it through AvcodecModule.h.
#include "corvex/decode/HevcTiles.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace corvex {

// Decodes tiles with libavcodec, 10/12-bit tiles rounded to 8 bits.
std::unique_ptr<TileDecoder> NewAvcodecTileDecoder();

// The same keeping 10/12-bit tiles at their depth (DecodedTile::deepPlanes), each picture
// decoded on pictureThreads threads where its coding allows: for a photo of one image.
std::unique_ptr<TileDecoder> NewDeepAvcodecTileDecoder(int pictureThreads);

// DecodeHevc420Tiles with libavcodec.
bool DecodeHevc420Primary(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels, int extraQuarterTurns,
                          Ycc420Picture &picture, DirectDecodeScope scope = {}, DecodeProgress *progress = nullptr);

// The same for the file at path, opened and read here.
bool DecodeHevc420Primary(const char *path, int threads, int64_t maxPixels, int extraQuarterTurns,
                          Ycc420Picture &picture, DirectDecodeScope scope = {});

} // namespace corvex
