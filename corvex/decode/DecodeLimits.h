#pragma once

// What every way of decoding a photo shares: the size limits, the threads, the choice of
// decoder by size, and JPEG's own YCbCr matrix.
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <thread>

namespace corvex {

// Real photos reach 200 megapixels (12240 x 16320). These bounds keep what a tiny file can
// make the decoder allocate under a gigabyte: one side at most 20000, at most 220 MP.
constexpr int kMaxSide = 20000;
constexpr int64_t kMaxPixels = 220'000'000;

// Photos from this size on decode faster with libavcodec on both cores, worth loading it;
// smaller ones decode with libde265.
constexpr int64_t kAvcodecFromPixels = 2'000'000;

inline int DecodingThreads()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// JPEG's own YCbCr: BT.601 (libheif reads "unspecified" as BT.601).
inline bool IsJfifMatrix(int matrix)
{
    return matrix == heif_matrix_coefficients_ITU_R_BT_601_6
           || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
           || matrix == heif_matrix_coefficients_unspecified;
}

} // namespace corvex
