#pragma once

// A photo's gain map as ISO 21496-1 describes it in HEIF: a 'tmap' derived item whose 'dimg'
// references name the base image (the primary) and the gain map image, its data the gain
// map metadata (GainMapMetadata.h). Made into the gain map a JPEG carries (GainMapJpeg.h),
// its samples and metadata as they are.
#include "corvex/container/ExifBlock.h"
#include "corvex/container/GainMapMetadata.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/encode/GainMapJpeg.h"

#include <cstdio>
#include <optional>

namespace corvex {

struct TmapItems
{
    uint32_t tmap = 0;
    uint32_t gainMap = 0;
};

// The 'tmap' item derived from the primary image and a gain map, by the boxes alone.
std::optional<TmapItems> FindTmapGainMap(const HeifMeta &meta);

// The map, decoded and turned upright as the primary image is (its 'irot', else the EXIF
// turn), through our own reading of the boxes and libavcodec, else through libheif when it
// reads the file; none when the photo has none or it cannot be had. Reads the file on its
// own, so that it may run beside the photo's own decoding; libheif must be loaded.
std::optional<GainMap> ReadTmapGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                               const ExifBlock &exif);

// An auxiliary image of the primary one that a 'mime' item of hdrgm XMP describes with gain
// map values (as Samsung's Galaxy S24 photos have theirs, without a 'tmap' item), and those
// values.
struct XmpGainMap
{
    uint32_t gainMap = 0;
    IsoGainMapMetadata metadata;
};
std::optional<XmpGainMap> FindXmpGainMap(std::FILE *file, const HeifMeta &meta);

// That map, read as the 'tmap' item's above, with the XMP's values.
std::optional<GainMap> ReadXmpGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                              const ExifBlock &exif, const XmpGainMap &found);

} // namespace corvex
