#include "corvex/decode/TmapGainMap.h"

#include "corvex/container/FilePtr.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/GainMapImage.h"
#include "corvex/decode/LibheifPath.h"
#include "corvex/picture/RowAdapters.h"

#include <memory>

namespace corvex {

namespace {

// The map through libheif, when it reads the file and the map is an auxiliary image of the
// primary one.
std::optional<GreyPlane> ReadWithLibheif(const char *path, uint32_t mapId)
{
    const std::optional<LibheifPrimary> opened = OpenPrimaryWithLibheif(path, 1);
    if (!opened)
        return std::nullopt;
    return DecodeAuxiliaryGrey(opened->primary.get(), mapId);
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

namespace {

// The map item decoded and turned upright with the photo, with the metadata's parameters.
std::optional<GainMap> UprightMap(const char *path, std::FILE *file, const HeifMeta &meta, const HeifLayout &layout,
                                  const ExifBlock &exif, uint32_t mapId, const GainMapParams &params)
{
    const HeifItem *primaryItem = SoundPrimary(meta);
    if (primaryItem == nullptr || !layout.parsed)
        return std::nullopt;
    // The map is coded as the primary image is, before its turn; mirrored or cropped photos
    // are left without one, and so is a map turned otherwise than the photo.
    const int itemTurns = ItemQuarterTurns(meta, *primaryItem);
    const int exifTurns = layout.primaryHasTransform ? 0 : QuarterTurnsFor(exif.orientation);
    const HeifItem &mapItem = meta.items.at(mapId);
    const int mapTurns = ItemQuarterTurns(meta, mapItem);
    if (itemTurns < 0 || exifTurns < 0 || mapTurns < 0
        || (meta.property(mapItem, "irot") != nullptr && mapTurns != itemTurns))
        return std::nullopt;

    // Our own decoding gives the map's luma as coded, where libheif 1.15 gives these maps
    // (grids of grey or YCbCr tiles) as RGB; libheif takes the maps ours does not (AV1, deep).
    std::optional<GreyPlane> plane = DecodeItemGrey(file, meta, mapId);
    if (!plane)
        plane = ReadWithLibheif(path, mapId);
    if (!plane)
        return std::nullopt;
    GainMap map;
    map.width = plane->width;
    map.height = plane->height;
    map.samples = std::move(plane->samples);
    map.params = params;
    return TurnedGainMap(std::move(map), (itemTurns + exifTurns) & 3);
}

} // namespace

std::optional<XmpGainMap> FindXmpGainMap(std::FILE *file, const HeifMeta &meta)
{
    if (!meta.primary)
        return std::nullopt;
    std::vector<uint8_t> data;
    for (const auto &[id, item] : meta.items) {
        if (item.type != "mime" || item.describes.size() != 1)
            continue;
        const auto described = meta.items.find(item.describes[0]);
        if (described == meta.items.end() || described->second.auxiliaryFor.size() != 1
            || described->second.auxiliaryFor[0] != *meta.primary || item.extents.empty()
            || item.extents[0].length > 65536 || !ReadItemData(file, meta, item, data))
            continue;
        const std::string_view xmp(reinterpret_cast<const char *>(data.data()), data.size());
        if (xmp.find("http://ns.adobe.com/hdr-gain-map/1.0/") == std::string_view::npos)
            continue;
        if (const std::optional<IsoGainMapMetadata> metadata = ParseHdrgmXmp(xmp))
            return XmpGainMap{described->first, *metadata};
    }
    return std::nullopt;
}

std::optional<GainMap> ReadXmpGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                              const ExifBlock &exif, const XmpGainMap &found)
{
    const std::optional<GainMapParams> params = JpegGainMapParams(found.metadata);
    if (!params)
        return std::nullopt;
    const FilePtr file(std::fopen(path, "rb"));
    if (!file)
        return std::nullopt;
    return UprightMap(path, file.get(), meta, layout, exif, found.gainMap, *params);
}

std::optional<GainMap> ReadTmapGainMapFromFile(const char *path, const HeifMeta &meta, const HeifLayout &layout,
                                               const ExifBlock &exif)
{
    const std::optional<TmapItems> items = FindTmapGainMap(meta);
    if (!items)
        return std::nullopt;
    const FilePtr file(std::fopen(path, "rb"));
    std::vector<uint8_t> data;
    if (!file || !ReadItemData(file.get(), meta, meta.items.at(items->tmap), data))
        return std::nullopt;
    const std::optional<IsoGainMapMetadata> metadata = ParseTmapItemData(data);
    const std::optional<GainMapParams> params = metadata ? JpegGainMapParams(*metadata) : std::nullopt;
    if (!params)
        return std::nullopt;
    std::optional<GainMap> map = UprightMap(path, file.get(), meta, layout, exif, items->gainMap, *params);
    // Written as read, without the item's own version byte.
    if (map)
        map->isoMetadata.assign(data.begin() + 1, data.end());
    return map;
}

} // namespace corvex
