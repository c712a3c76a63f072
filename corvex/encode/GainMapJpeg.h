#pragma once

// A JPEG with a gain map: the base JPEG as it was encoded, followed by a greyscale JPEG of
// the gain map, tied together as the Ultra HDR layout has it (XMP in the hdrgm namespace
// with a container directory, an MPF index of both images) and with ISO 21496-1 gain map
// metadata. A viewer that knows neither shows the base JPEG; an HDR screen applies
//   HDR = (SDR + offsetSdr) x 2^(minLog2 + (maxLog2 - minLog2) x map^(1 / gamma)) - offsetHdr
// in linear light, with map the gain map's sample in 0..1.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvex {

struct GainMapParams
{
    double minLog2 = 0; // log2 of the gain at map value 0
    double maxLog2 = 0; // log2 of the gain at map value 1
    double gamma = 1;
    double offsetSdr = 0;
    double offsetHdr = 0;
    double capacityMinLog2 = 0; // the display headroom (log2) where the map starts to apply
    double capacityMaxLog2 = 0; // ...and where it applies in full
};

// An upright greyscale gain map covering the whole base picture, its samples already in the
// encoding above.
struct GainMap
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples; // width x height, rows top to bottom
    GainMapParams params;
    // ISO 21496-1 metadata as the photo carried it (from minimum_version on), written as it
    // is; when empty, the metadata is made from params.
    std::vector<uint8_t> isoMetadata;
};

// The map turned anticlockwise by quarter turns.
GainMap TurnedGainMap(GainMap map, int quarterTurns);

// The map scaled (area average) to width x height; the map itself when it has that size.
GainMap ScaledGainMap(const GainMap &map, int width, int height);

// The base JPEG with the map attached as encoded above, the map a JPEG of the given quality;
// empty when the base is no JPEG this can extend or the map cannot be encoded.
std::vector<uint8_t> AttachGainMap(const std::vector<uint8_t> &base, const GainMap &map, int quality);

} // namespace corvex
