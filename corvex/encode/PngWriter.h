#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace corvex {

class PendingFile;

struct PngJob
{
    int width = 0;
    int height = 0;
    int channels = 3; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    int bitDepth = 8; // 8, or 16 with samples big-endian as PNG stores them
    // Writes output row y (width x channels samples in PNG's byte order) to `out`. Called
    // from several threads at once, each for its own rows.
    std::function<void(int y, uint8_t *out)> fillRow;
    // Called once every row has been filled: the source may be freed before compression.
    std::function<void()> sourceDone;
    const std::vector<uint8_t> *iccProfile = nullptr; // for iCCP, or null
    const std::vector<uint8_t> *exifTiff = nullptr; // TIFF data for eXIf, or null
    // A picture to look at, handed to a viewer that reads it once: compressed at libdeflate's
    // fastest level, its files some 7 % larger.
    bool preview = false;
};

// Encodes the whole PNG into the file. False on any failure (sizes out of range, out of
// memory, a failed write); the caller then abandons the file.
bool EncodePng(const PngJob &job, PendingFile &file);

} // namespace corvex
