#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace corvex {

struct HeifMeta;

// An 8-bit 4:2:0 picture with packed planes: strides width and (width + 1) / 2.
struct Ycc420Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma, blueDiff, redDiff;
    // The stream's own colour description (VUI) of the first tile.
    int matrixCoefficients = 2;
    bool fullRange = false;
};

// Decodes the primary image of a HEIF file straight from its HEVC data with libavcodec,
// tiles of a grid pasted in place and the 'irot' rotation (plus extraQuarterTurns more
// anticlockwise quarter turns, for an EXIF orientation) applied while pasting, so the
// 4:2:0 samples go to the JPEG encoder without libheif 1.15's round trip through a full
// RGB 4:4:4 canvas (36 MB for 12 MP). Covers the common phone photo: 8-bit 4:2:0 HEVC, one
// image or a grid, rotated or not, no mirroring or cropping, no more than maxPixels. An
// alpha plane is not looked for: the caller sends photos with alpha to libheif.
// Returns false for anything else, and for any damage: the caller then uses libheif.
// meta is the file's item structure (ReadHeifMeta); the tile data is read from file.
bool DecodeHevc420Primary(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels,
                          int extraQuarterTurns, Ycc420Picture &picture);

// The same for the file at path, opened and read here.
bool DecodeHevc420Primary(const char *path, int threads, int64_t maxPixels, int extraQuarterTurns,
                          Ycc420Picture &picture);

} // namespace corvex
