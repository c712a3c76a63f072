#pragma once

// An iPhone photo's HDR gain map (an auxiliary image beside the primary one, its headroom in
// the maker note) made into the gain map a JPEG carries (GainMapJpeg.h).
#include "corvex/container/ExifBlock.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/encode/GainMapJpeg.h"

#include <libheif/heif.h>

#include <optional>

namespace corvex {

// Whether the primary image has an Apple gain map item, by the boxes alone.
bool HasAppleGainMap(const HeifMeta &meta);

// The map, decoded and turned upright as the primary image is (its 'irot', else the EXIF
// turn), in the encoding of GainMapJpeg.h; none when the photo has none or it cannot be had.
std::optional<GainMap> ReadAppleGainMap(heif_image_handle *primary, const HeifMeta &meta, const HeifLayout &layout,
                                        const ExifBlock &exif);

// The same, read through a libheif context of its own, so that it may run beside the
// photo's own decoding. libheif must be loaded.
std::optional<GainMap> ReadAppleGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                                const ExifBlock &exif);

// The 8-bit encoding table of an Apple map for the headroom: Apple's rendition is
//   HDR = SDR x (1 + (headroom - 1) x m)
// in linear light, m the map's sample with the sRGB curve taken off; so the gain's log2,
// from 0 to log2(headroom), is stored as its share of log2(headroom) (gamma 1, no offsets).
std::vector<uint8_t> AppleGainTable(double headroom);

} // namespace corvex
