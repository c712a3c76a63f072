#pragma once

// AVIF photos without libheif: their AV1 images decoded by dav1d (opened on first use,
// Dav1dLoader.h) from our own reading of the boxes, the picture handed to the JPEG encoder
// as it is when it is JPEG's own YCbCr, else made RGB rows as libheif makes them.
#include "corvex/container/HeifBoxes.h"
#include "corvex/decode/DirectPath.h"

#include <cstdio>

namespace corvex {

// Whether the primary image is coded in AV1: an 'av01' item, or a grid of them.
bool IsAv1Photo(const HeifMeta &meta);

// The primary image of an AVIF photo written as a JPEG: a single image (8 to 12 bits,
// 4:2:0, 4:2:2 or 4:4:4) or a grid of equal 8-bit 4:2:0 tiles in JPEG's own YCbCr, turned
// by 'irot' and the EXIF orientation as the HEVC way turns. Not taken, with nothing
// written, for what libheif is there for: alpha, grey, mirroring or cropping, HDR, tiles
// that differ, and anything dav1d refuses.
DirectOutcome ConvertAv1WithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, int quality,
                                       bool keepExif, const Destination &destination);

} // namespace corvex
