/*
 * Turns an iPhone photo's auxiliary HDR gain map into a GainMap. It finds an auxiliary item of the
 * Apple gain-map type on the primary image and takes the headroom from the EXIF maker tags. It
 * then decodes the auxiliary grey plane through libheif and maps each 8-bit sample through a
 * 256-entry table. Last, it turns the result by the item's and the EXIF quarter turns together.
 * ReadAppleGainMapFromFile opens its own libheif primary handle and hands it to ReadAppleGainMap.
 */
#include "corvex/decode/AppleGainMap.h"

#include "corvex/api/Handles.h"
#include "corvex/container/AppleHeadroom.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/GainMapImage.h"
#include "corvex/decode/LibheifPath.h"
#include "corvex/picture/RowAdapters.h"

#include <algorithm>
#include <cmath>

namespace corvex {

namespace {

constexpr std::string_view kAppleGainMap = "urn:com:apple:photo:2020:aux:hdrgainmap";

double SrgbToLinear(double v)
{
    // The sRGB decoding curve, linear below 0.04045; for example 0.5 becomes (0.555 / 1.055)^2.4,
    // about 0.214.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

} // namespace

bool HasAppleGainMap(const HeifMeta &meta)
{
    return meta.primary && AuxiliaryItemOfType(meta, *meta.primary, kAppleGainMap).has_value();
}

std::vector<uint8_t> AppleGainTable(double headroom)
{
    std::vector<uint8_t> table(256);
    // ReadAppleGainMap calls this only after checking log2(headroom) >= 0.01, so the division
    // below is by a positive number.
    const double maxLog2 = std::log2(headroom);
    for (int v = 0; v < 256; ++v) {
        // Worked ends for headroom 4: v = 255 gives linear 1, gain 4, log2 share 2 / 2 = 1, stored
        // 255; v = 0 gives gain 1, log2 0, stored 0.
        const double gain = 1.0 + (headroom - 1.0) * SrgbToLinear(v / 255.0);
        table[size_t(v)] = uint8_t(std::lround(std::clamp(std::log2(gain) / maxLog2, 0.0, 1.0) * 255.0));
    }
    return table;
}

std::optional<GainMap> ReadAppleGainMap(heif_image_handle *primary, const HeifMeta &meta, const HeifLayout &layout,
                                        const ExifBlock &exif)
{
    const HeifItem *primaryItem = SoundPrimary(meta);
    if (primaryItem == nullptr || !layout.parsed)
        return std::nullopt;
    const std::optional<uint32_t> auxId = AuxiliaryItemOfType(meta, *meta.primary, kAppleGainMap);
    const std::optional<AppleHdrTags> tags = ReadAppleHdrTags(exif.tiff.data(), exif.tiff.size());
    if (!auxId || !tags)
        return std::nullopt;
    const double headroom = AppleHeadroom(*tags);
    // Below a hundredth of a stop there is nothing for an HDR screen to show.
    if (!(std::log2(headroom) >= 0.01))
        return std::nullopt;
    // The map is coded as the primary image is, before its turn; mirrored or cropped
    // photos are left without one.
    const int itemTurns = ItemQuarterTurns(meta, *primaryItem);
    // When the container carries its own transform, the EXIF orientation is ignored so the turn is
    // not applied twice.
    const int exifTurns = layout.primaryHasTransform ? 0 : QuarterTurnsFor(exif.orientation);
    if (itemTurns < 0 || exifTurns < 0)
        return std::nullopt;

    const std::optional<GreyPlane> plane = DecodeAuxiliaryGrey(primary, *auxId);
    if (!plane)
        return std::nullopt;
    const int width = plane->width;
    const int height = plane->height;

    GainMap map;
    map.width = width;
    map.height = height;
    // The map's maximum and the capacity maximum are both the full headroom in stops.
    map.params.maxLog2 = std::log2(headroom);
    map.params.capacityMaxLog2 = map.params.maxLog2;
    map.samples.resize(size_t(width) * size_t(height));
    const std::vector<uint8_t> table = AppleGainTable(headroom);
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = plane->samples.data() + size_t(y) * size_t(width);
        uint8_t *out = map.samples.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            out[x] = table[in[x]];
    }
    // Turns add modulo 4; for example an item turn of 3 with an EXIF turn of 2 gives 5 & 3 = 1.
    return TurnedGainMap(std::move(map), (itemTurns + exifTurns) & 3);
}

} // namespace corvex

namespace corvex {

std::optional<GainMap> ReadAppleGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                                const ExifBlock &exif)
{
    const std::optional<LibheifPrimary> opened = OpenPrimaryWithLibheif(path, 1);
    if (!opened)
        return std::nullopt;
    return ReadAppleGainMap(opened->primary.get(), meta, layout, exif);
}

} // namespace corvex
