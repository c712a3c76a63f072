#pragma once

// Gain map metadata in the binary form of ISO 21496-1, as a HEIF 'tmap' item's data
// carries it: a version byte (0), then
//   u16 minimum_version, u16 writer_version, u8 flags
//     (0x80 multi-channel: three channel records, else one; 0x40 the map applies in the
//      base image's colour space; 0x08 one common denominator; 0x04 backward direction)
//   with a common denominator: u32 denominator, u32 base and u32 alternate HDR headroom
//     numerators, then per channel s32 gain map min, s32 max, u32 gamma, s32 base offset,
//     s32 alternate offset numerators;
//   else each of these values as its numerator followed by a u32 denominator.
// All big-endian; headrooms and the map's min and max are log2 values.
#include "corvex/encode/GainMapJpeg.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvex {

struct GainMapRational
{
    int64_t numerator = 0; // signed or unsigned 32 bits by the field
    uint32_t denominator = 1;

    double value() const { return double(numerator) / double(denominator); }
};

struct GainMapChannel
{
    GainMapRational gainMapMin;
    GainMapRational gainMapMax;
    GainMapRational gamma;
    GainMapRational baseOffset;
    GainMapRational alternateOffset;
};

struct IsoGainMapMetadata
{
    uint16_t minimumVersion = 0;
    uint16_t writerVersion = 0;
    bool multiChannel = false;
    bool useBaseColourSpace = false;
    bool commonDenominator = false;
    bool backwardDirection = false;
    GainMapRational baseHdrHeadroom;
    GainMapRational alternateHdrHeadroom;
    int channelCount = 1;
    GainMapChannel channels[3];
};

// The metadata from minimum_version on (the form a JPEG's ISO 21496-1 segment carries);
// none when it is cut short, of a minimum version above 0, with a zero denominator or a
// gamma that is not positive. Bytes after the last field are left alone.
std::optional<IsoGainMapMetadata> ParseIsoGainMapMetadata(const uint8_t *data, size_t size);

// The same from a 'tmap' item's data: its version byte must be 0.
std::optional<IsoGainMapMetadata> ParseTmapItemData(const std::vector<uint8_t> &data);

// The same values from the other form photos carry them in: XMP in the hdrgm namespace
// (Adobe's gain map description), as attributes or elements of one value each: GainMapMax
// required; GainMapMin 0, Gamma 1, OffsetSDR and OffsetHDR 1/64, HDRCapacityMin 0 and
// HDRCapacityMax GainMapMax when absent. BaseRenditionIsHDR True is read as the backward
// direction. None without GainMapMax, with a value per channel, or with a value that is no
// number; as fractions over a million.
std::optional<IsoGainMapMetadata> ParseHdrgmXmp(std::string_view xmp);

// The parameters of a JPEG's gain map for the metadata; none for what the JPEG's map cannot
// say as it is: a map per colour channel, one applied in the alternate image's colour space,
// or one whose base rendition is the HDR one (an SDR base JPEG would need the map inverted,
// which is left undone: such a photo gets the plain JPEG).
std::optional<GainMapParams> JpegGainMapParams(const IsoGainMapMetadata &metadata);

} // namespace corvex
