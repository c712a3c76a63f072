#pragma once

// A PQ or HLG photo's gain map, made from the photo itself: the JPEG holds the photo
// tone-mapped for SDR (ToneMap.h), and the map restores its light above SDR white.
#include "corvex/container/ExifBlock.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/encode/GainMapJpeg.h"
#include "corvex/picture/ToneMap.h"

#include <optional>

namespace corvex {

// The photo's HDR source when its colour description is PQ or HLG; none otherwise.
std::optional<HdrSource> HdrSourceOfPhoto(const HeifMeta &meta);

// The map at half the photo's size each way, upright as the photo is written: libheif's
// 16-bit decode of the photo, the tone mapper measured on it as the photo's own is, and for
// each map pixel the mean of log2(HDR light / SDR light) of its pixels. The tone mapping
// scales a pixel's three channels alike, so one channel restores all three: the map is on
// the brightest channel, not per channel. From 0 to the log2 of kHdrPeakNits over the
// reference white, gamma 1, no offsets. Read through a libheif context of its own; libheif
// must be loaded. None when the photo cannot be decoded so.
std::optional<GainMap> ReadHdrGainMapFromFile(const char *path, const HdrSource &source, const HeifLayout &layout,
                                              const ExifBlock &exif);

} // namespace corvex
