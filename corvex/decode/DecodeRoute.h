#pragma once

// Which way a photo goes, the first that takes it: small photos by our own reading of
// their boxes with libde265 (DirectPath.h), large phone and camera photos with libavcodec
// while the JPEG follows the decoding, the rest through libheif (LibheifPath.h).
#include "corvex/api/Outcome.h"
#include "corvex/encode/WriteOutput.h"

namespace corvex {

// The primary image of the HEIC file at inputPath, upright, as a JPEG of the given quality;
// with pictures, a JPEG or PNG file as well (PictureInput.h). imageIndex above 0: that
// top-level image (from 1, in the file's order) instead of the primary.
Outcome ConvertHeic(const char *inputPath, const Destination &destination, int quality, bool keepExif, bool pictures,
                    int imageIndex = 0);

// The smallest of the photo's own thumbnail items that reaches minSide, upright, as a JPEG;
// NotDecoded when it has none so large, or it cannot be decoded.
Outcome ConvertHeicThumbnail(const char *inputPath, const Destination &destination, int minSide, int quality);

// The same as a lossless PNG, into the destination's file.
Outcome ConvertHeicToPng(const char *inputPath, const Destination &destination, bool keepExif, bool pictures,
                         int imageIndex = 0);

// The depth map of the primary image (or of top-level image imageIndex), as a grey PNG of 8
// or 16 bits, turned as that image is turned.
Outcome ConvertHeicDepth(const char *inputPath, const Destination &destination, int imageIndex);

// How many top-level images the file holds, which one is the primary (from 1) and whether
// the primary has a depth map.
struct ImageList
{
    int count = 0;
    int primary = 0;
    bool depth = false;
};
Outcome ListHeicImages(const char *inputPath, ImageList *list);

// The picture ConvertHeic would encode, as the destination's 8-bit PNG, from the photo's own
// thumbnail item when one reaches the destination's longest side.
Outcome ConvertHeicPreview(const char *inputPath, const Destination &destination, bool keepExif);

} // namespace corvex
