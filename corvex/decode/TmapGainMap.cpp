#include "corvex/decode/TmapGainMap.h"

#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/GainMapImage.h"
#include "corvex/decode/LibheifPath.h"
#include "corvex/picture/RowAdapters.h"

#include <memory>

namespace corvex {

namespace {

struct FileClose
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The map through libheif, when it reads the file and the map is an auxiliary image of the
// primary one.
std::optional<GreyPlane> ReadWithLibheif(const char *path, uint32_t mapId)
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
    return DecodeAuxiliaryGrey(primary.get(), mapId);
}

} // namespace

std::optional<TmapItems> FindTmapGainMap(const HeifMeta &meta)
{
    if (!meta.primary)
        return std::nullopt;
    for (const auto &[id, item] : meta.items) {
        if (item.type == "tmap" && item.tiles.size() == 2 && item.tiles[0] == *meta.primary
            && item.tiles[1] != *meta.primary && meta.items.count(item.tiles[1]) != 0)
            return TmapItems{id, item.tiles[1]};
    }
    return std::nullopt;
}

std::optional<GainMap> ReadTmapGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                               const ExifBlock &exif)
{
    const std::optional<TmapItems> items = FindTmapGainMap(meta);
    const HeifItem *primaryItem = SoundPrimary(meta);
    if (!items || primaryItem == nullptr || !layout.parsed)
        return std::nullopt;
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path, "rb"));
    std::vector<uint8_t> data;
    if (!file || !ReadItemData(file.get(), meta, meta.items.at(items->tmap), data))
        return std::nullopt;
    const std::optional<IsoGainMapMetadata> metadata = ParseTmapItemData(data);
    const std::optional<GainMapParams> params = metadata ? JpegGainMapParams(*metadata) : std::nullopt;
    if (!params)
        return std::nullopt;
    // The map is coded as the primary image is, before its turn; mirrored or cropped photos
    // are left without one, and so is a map turned otherwise than the photo.
    const int itemTurns = ItemQuarterTurns(meta, *primaryItem);
    const int exifTurns = layout.primaryHasTransform ? 0 : QuarterTurnsFor(exif.orientation);
    const HeifItem &mapItem = meta.items.at(items->gainMap);
    const int mapTurns = ItemQuarterTurns(meta, mapItem);
    if (itemTurns < 0 || exifTurns < 0 || mapTurns < 0
        || (meta.property(mapItem, "irot") != nullptr && mapTurns != itemTurns))
        return std::nullopt;

    // Our own decoding gives the map's luma as coded, where libheif 1.15 gives these maps
    // (grids of grey or YCbCr tiles) as RGB; libheif takes the maps ours does not (AV1, deep).
    std::optional<GreyPlane> plane = DecodeItemGrey(file.get(), meta, items->gainMap);
    if (!plane)
        plane = ReadWithLibheif(path, items->gainMap);
    if (!plane)
        return std::nullopt;
    GainMap map;
    map.width = plane->width;
    map.height = plane->height;
    map.samples = std::move(plane->samples);
    map.params = *params;
    // Written as read, without the item's own version byte.
    map.isoMetadata.assign(data.begin() + 1, data.end());
    return TurnedGainMap(std::move(map), (itemTurns + exifTurns) & 3);
}

} // namespace corvex
