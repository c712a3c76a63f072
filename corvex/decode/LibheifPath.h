#pragma once

// The way through libheif, for the photos the direct ways do not take: libheif's decode of
// the primary image (its YCbCr planes for a JPEG where they are JPEG's own, else grey or
// RGB(A), tone-mapped for HDR), with the facts its handle tells.
#include "corvex/api/Outcome.h"
#include "corvex/container/ExifBlock.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/encode/WriteOutput.h"
#include "corvex/picture/ToneMap.h"

#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvex {

struct HeifContextFree
{
    void operator()(heif_context *p) const { heif_context_free(p); }
};
struct HeifHandleFree
{
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
};
struct HeifImageFree
{
    void operator()(heif_image *p) const { heif_image_release(p); }
};
struct HeifOptionsFree
{
    void operator()(heif_decoding_options *p) const { heif_decoding_options_free(p); }
};
struct HeifNclxFree
{
    void operator()(heif_color_profile_nclx *p) const { heif_nclx_color_profile_free(p); }
};
using ContextPtr = std::unique_ptr<heif_context, HeifContextFree>;
using HandlePtr = std::unique_ptr<heif_image_handle, HeifHandleFree>;
using ImagePtr = std::unique_ptr<heif_image, HeifImageFree>;
using OptionsPtr = std::unique_ptr<heif_decoding_options, HeifOptionsFree>;
using NclxPtr = std::unique_ptr<heif_color_profile_nclx, HeifNclxFree>;

// What a photo's handle tells before decoding.
struct PhotoFacts
{
    ExifBlock exif;
    int exifOrientation = 1; // the turn still to apply to libheif's pixels
    NclxPtr nclx;
    // Set for PQ and HLG photos: decoded to RGB and tone-mapped, never through a shortcut.
    std::optional<HdrSource> hdr;
    std::vector<uint8_t> icc;
    int lumaBits = 8;
    bool hasAlpha = false;
    bool premultiplied = false;
    bool highBitDepth = false;
    bool iccIsRgb = false;
    // The HEVC stream's chroma format as its hvcC tells it (1 4:2:0, 2 4:2:2, 3 4:4:4); 0 unread.
    int streamChroma = 0;
};

PhotoFacts ReadFacts(heif_image_handle *handle, const HeifLayout &layout);

// A file's primary image through a libheif context of its own, read with the library's
// size limit and decoding on this many threads; the context lives as long as the handle.
struct LibheifPrimary
{
    ContextPtr context;
    HandlePtr primary;
};
std::optional<LibheifPrimary> OpenPrimaryWithLibheif(const char *path, int decodingThreads);

// The image decoded by libheif in the colour space and chroma asked for, with the decoder
// list held still; canRetry: a failed decode is tried again with libde265 alone.
heif_error DecodeWithLibheif(heif_image_handle *handle, heif_colorspace colourspace, heif_chroma chroma, bool canRetry,
                             ImagePtr *image);

// Whether the photo's sizes, as libheif tells them, stay within kMaxSide and kMaxPixels.
bool WithinLimits(heif_image_handle *handle);

// Photos this large are decoded with libavcodec; smaller ones gain nothing from loading it.
bool GainsFromAvcodec(heif_image_handle *handle);

// The photo through libheif, written as a JPEG: its 4:2:0 planes as they are when they are
// JPEG's own YCbCr, else its grey or RGB(A) rows (alpha composed onto white). canRetry: a
// failed decode is tried again with libde265 alone.
Outcome WriteJpegWithLibheif(heif_image_handle *handle, PhotoFacts &facts, const HeifLayout &layout, bool canRetry,
                             int quality, bool keepExif, const Destination &destination);

// The photo as libheif decodes it, written as a lossless PNG: grey stays grey, alpha is
// kept, more than 8 bits give 16.
Outcome WritePngWithLibheif(heif_image_handle *handle, PhotoFacts &facts, const HeifLayout &layout, bool canRetry,
                            bool keepExif, const Destination &destination);

// A depth map's handle decoded as grey and written as a PNG of 8 or 16 bits, turned by the
// EXIF orientation given (the turn of the image it belongs to); no profile, no EXIF block.
Outcome WriteDepthPngWithLibheif(heif_image_handle *depth, int exifOrientation, bool canRetry,
                                 const Destination &destination);

} // namespace corvex
