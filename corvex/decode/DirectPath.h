#pragma once

// The ways a photo goes without libheif's RGB picture: its HEVC tiles decoded straight into
// 4:2:0 (or 4:2:2) planes by our own reading of its boxes (HevcTiles.h), with libde265 for
// small photos and libavcodec for large ones, the planes handed to the JPEG encoder as they
// are, or made RGB rows as libheif would make them.
#include "corvex/api/Outcome.h"
#include "corvex/container/ExifBlock.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/decode/HevcTiles.h"
#include "corvex/encode/WriteOutput.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace corvex {

// The HEVC decoder that reads a photo from our own reading of its boxes: libavcodec, or
// for photos below kAvcodecFromPixels libde265.
enum class BoxDecoder { libavcodec, libde265 };

// What a direct way did with a photo: unset when it did not take it (nothing written), so
// that the caller tries the next way.
using DirectOutcome = std::optional<Outcome>;

// The primary image by the direct decoder, its colour and EXIF from our own reading of the
// boxes, written as a JPEG: for a file libheif 1.15 refuses whole, recent iPhone HDR photos
// among them (a gain map and a 'tmap' item beside the photo), with libavcodec; and for small
// photos that need no libheif, with libde265. Not taken when the direct decoder cannot give
// the photo.
DirectOutcome ConvertWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, BoxDecoder decoder,
                                    int quality, bool keepExif, const Destination &destination);

// The same for a PNG, with libavcodec: a photo libheif refuses whole; not decoded when the
// direct decoder cannot give it.
Outcome ConvertToPngWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, bool keepExif,
                                   const Destination &destination);

// A small photo of more than 8 bits, 4:2:0 and SDR by its container, without libheif:
// decoded with libde265 at its depth, made RGB as libheif makes it and written as the
// libheif path writes that RGB, so that it gives the very same file. Whether a photo is HDR
// is its container's word here as there: a PQ or HLG transfer its stream alone declares
// leaves it SDR.
DirectOutcome ConvertDeepSmall(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, int quality,
                               bool keepExif, const Destination &destination);

// A picture to look at from one 'hvc1' item of 9 to 16 bits, 4:2:0 or 4:2:2, without
// libheif (a camera's thumbnail item): decoded with libde265 at its depth and made 8-bit RGB
// rows as libheif makes them, by the item's colour box or else its stream's description,
// as the writer takes them. Not taken for an item turned, mirrored, cropped or of a PQ
// or HLG transfer, nor one the decoder refuses. No EXIF block is written.
DirectOutcome ConvertDeepItemWithoutLibheif(std::FILE *file, const HeifMeta &meta, uint32_t itemId,
                                            const Destination &destination);

// The direct decoder on a thread of its own, the JPEG encoder following it band by band,
// so that the encoding of the top rows overlaps the decoding of the tiles below. Not
// taken (and nothing written) when the direct decoder refuses the photo, gives up, or
// finds samples that are not JPEG's own SDR YCbCr: the caller then decodes through libheif.
// An output that cannot be written ends it: no other way would write it either.
DirectOutcome WriteJpegWhileDecoding(std::FILE *file, const HeifMeta &meta, int quarterTurns, DirectDecodeScope scope,
                                     int quality, bool photoIs420, const std::vector<uint8_t> &icc,
                                     const ExifBlock &exif, bool keepExif, const Destination &destination);

} // namespace corvex
