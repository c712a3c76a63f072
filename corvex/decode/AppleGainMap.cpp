#include "corvex/decode/AppleGainMap.h"

#include "corvex/api/Handles.h"
#include "corvex/container/AppleHeadroom.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/LibheifPath.h"
#include "corvex/picture/RowAdapters.h"

#include <algorithm>
#include <cmath>
#include <shared_mutex>

namespace corvex {

namespace {

constexpr std::string_view kAppleGainMap = "urn:com:apple:photo:2020:aux:hdrgainmap";

double SrgbToLinear(double v)
{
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
    const double maxLog2 = std::log2(headroom);
    for (int v = 0; v < 256; ++v) {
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
    const int exifTurns = layout.primaryHasTransform ? 0 : QuarterTurnsFor(exif.orientation);
    if (itemTurns < 0 || exifTurns < 0)
        return std::nullopt;

    heif_image_handle *rawAux = nullptr;
    if (heif_image_handle_get_auxiliary_image_handle(primary, *auxId, &rawAux).code != heif_error_Ok
        || rawAux == nullptr)
        return std::nullopt;
    const HandlePtr aux(rawAux);
    if (!WithinLimits(aux.get()))
        return std::nullopt;
    const OptionsPtr options(heif_decoding_options_alloc());
    if (!options)
        return std::nullopt;
    options->ignore_transformations = 1;
    heif_image *rawImage = nullptr;
    heif_error decoded;
    {
        // The decoder list stays as it is while libheif picks from it.
        const std::shared_lock decoders(HandleRegistry::DecoderListLock());
        decoded =
            heif_decode_image(aux.get(), &rawImage, heif_colorspace_monochrome, heif_chroma_monochrome, options.get());
    }
    const ImagePtr image(rawImage);
    if (decoded.code != heif_error_Ok || !image)
        return std::nullopt;
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_Y);
    const int height = heif_image_get_height(image.get(), heif_channel_Y);
    if (plane == nullptr || width <= 0 || height <= 0
        || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y) != 8)
        return std::nullopt;

    GainMap map;
    map.width = width;
    map.height = height;
    map.params.maxLog2 = std::log2(headroom);
    map.params.capacityMaxLog2 = map.params.maxLog2;
    map.samples.resize(size_t(width) * size_t(height));
    const std::vector<uint8_t> table = AppleGainTable(headroom);
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = plane + ptrdiff_t(y) * stride;
        uint8_t *out = map.samples.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            out[x] = table[in[x]];
    }
    return TurnedGainMap(std::move(map), (itemTurns + exifTurns) & 3);
}

} // namespace corvex

namespace corvex {

std::optional<GainMap> ReadAppleGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                                const ExifBlock &exif)
{
    const ContextPtr context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    heif_context_set_max_decoding_threads(context.get(), 1);
    heif_image_handle *rawPrimary = nullptr;
    if (heif_context_read_from_file(context.get(), path, nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(context.get(), &rawPrimary).code != heif_error_Ok)
        return std::nullopt;
    const HandlePtr primary(rawPrimary);
    return ReadAppleGainMap(primary.get(), meta, layout, exif);
}

} // namespace corvex
