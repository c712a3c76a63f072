#pragma once

// The last step of every way a photo goes: the picture encoded as a JPEG, WebP, AVIF or PNG, with its
// profile and EXIF block, into a file that gets its name only when complete (PendingFile)
// or, for a JPEG, into memory. A write that fails says why (Outcome).
#include "corvex/api/Outcome.h"
#include "corvex/container/ExifBlock.h"
#include "corvex/encode/AvifWriter.h"
#include "corvex/encode/GainMapJpeg.h"
#include "corvex/encode/JpegWriter.h"
#include "corvex/encode/PngWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvex {

// How WriteJpeg encodes the picture it is given: every way that writes a JPEG can write a
// lossy WebP or AVIF of the same picture.
// png: an 8-bit PNG of the very picture a JPEG would hold (tone-mapped, upright, alpha kept),
// for a picture to look at rather than to keep.
enum class LossyFormat { jpeg, webp, avif, png };

// Where a picture goes: a file at path, renamed into place when complete, or else (JPEG,
// WebP and AVIF only) a buffer from malloc handed to the caller; with maxSide, scaled down to
// that longest side.
struct Destination
{
    const char *path = nullptr;
    uint8_t **memory = nullptr;
    size_t *memorySize = nullptr;
    int maxSide = 0; // 0 keeps the picture's size
    LossyFormat format = LossyFormat::jpeg;
    bool removeLocation = false; // the kept EXIF block loses its GPS directory
    // Above 0, for a JPEG, WebP or AVIF: the output is kept to this many bytes (SizeFit), and
    // fit, when given, told how.
    int64_t maxBytes = 0;
    corvex_fit *fit = nullptr;
    bool toSrgb = false; // colours turned into sRGB's, the sRGB profile in the photo's
    bool preview = false; // a picture to look at: scaled by the library itself
    bool keepHdr = false; // a JPEG of a photo with a gain map carries it (gainMap, set by the route)
    // A JPEG keeps the photo's HDR: the map this gives (waiting for it, as it may be read
    // meanwhile), upright over the whole picture, goes after it; null: none.
    std::function<const GainMap *()> gainMap = nullptr;
};

// Whether 4:4:4 planes of a picture of this size can go to the destination (Ycc420Planes'
// chroma444): only into a JPEG of the picture's own size.
bool TakesPlanes444(const Destination &destination, int width, int height);

// Writes the picture the job holds (size and planes or rows set) to the destination, as a
// JPEG, a WebP or an AVIF as the destination says (only a WebP or an AVIF takes RGBA rows), with the profile when it
// speaks the picture's colours (RGB, or grey for grey rows) and the EXIF block when it is to be kept.
Outcome WriteJpeg(JpegJob job, int quality, bool photoIs420, std::vector<uint8_t> icc, const ExifBlock &exif,
                  bool keepExif, const Destination &destination);

// An HDR picture as a deep AVIF (AvifWriter.h), with the EXIF block when it is to be kept.
Outcome WriteDeepAvif(DeepAvifJob job, const ExifBlock &exif, bool keepExif, const Destination &destination);

// The same for a PNG of the job's rows, into the destination's file.
Outcome WritePng(PngJob job, std::vector<uint8_t> icc, const ExifBlock &exif, bool keepExif,
                 const Destination &destination);

} // namespace corvex
