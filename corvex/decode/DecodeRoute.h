#pragma once

// Which way a photo goes, the first that takes it: small photos by our own reading of
// their boxes with libde265 (DirectPath.h), large phone and camera photos with libavcodec
// while the JPEG follows the decoding, the rest through libheif (LibheifPath.h).
#include "corvex/api/Outcome.h"
#include "corvex/encode/WriteOutput.h"

namespace corvex {

// The primary image of the HEIC file at inputPath, upright, as a JPEG of the given quality;
// with pictures, a JPEG or PNG file as well (PictureInput.h).
Outcome ConvertHeic(const char *inputPath, const Destination &destination, int quality, bool keepExif, bool pictures);

// The smallest of the photo's own thumbnail items that reaches minSide, upright, as a JPEG;
// NotDecoded when it has none so large, or it cannot be decoded.
Outcome ConvertHeicThumbnail(const char *inputPath, const Destination &destination, int minSide, int quality);

// The same as a lossless PNG, into the destination's file.
Outcome ConvertHeicToPng(const char *inputPath, const Destination &destination, bool keepExif, bool pictures);

// The picture ConvertHeic would encode, as the destination's 8-bit PNG, from the photo's own
// thumbnail item when one reaches the destination's longest side.
Outcome ConvertHeicPreview(const char *inputPath, const Destination &destination, bool keepExif);

} // namespace corvex
