#include "corvex/picture/DeepRgb.h"

#include "corvex/container/HeifBoxes.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/HevcLibde265.h"
#include "corvex/picture/YccRgbRows.h"

#include <algorithm>

namespace corvex {
namespace {

constexpr int kMaxTiles = 4096;

// The samples' depth an HEVC configuration declares for 4:2:0 with equal luma and chroma
// depths above 8; 0 for anything else.
int DeepDepthOf(const HeifBox *hvcC)
{
    const std::optional<HevcSampleFormat> samples = HevcSampleFormatOf(hvcC);
    return samples && samples->chromaFormat == 1 && samples->lumaBits == samples->chromaBits && samples->lumaBits > 8
               ? samples->lumaBits
               : 0;
}

// Turns, mirrors and crops are libheif's to apply.
bool Untransformed(const HeifMeta &meta, const HeifItem &item)
{
    for (uint32_t index : item.properties) {
        if (index == 0 || index > meta.properties.size())
            continue;
        const auto &type = meta.properties[index - 1].type;
        if (type == "irot" || type == "imir" || type == "clap")
            return false;
    }
    return true;
}

} // namespace

bool DecodeDeepRgbLikeLibheif(std::FILE *file, const HeifMeta &meta, int64_t maxPixels, DeepRgbPicture &picture)
{
    picture = {};
    const HeifItem *const primaryItem = SoundPrimary(meta);
    if (primaryItem == nullptr)
        return false;
    const HeifItem &primary = *primaryItem;
    const std::optional<TileLayout> layout = ReadTileLayout(file, meta, *meta.primary, kMaxTiles);
    if (!layout || !Untransformed(meta, primary))
        return false;
    const int canvasWidth = layout->canvasWidth, canvasHeight = layout->canvasHeight;
    const int tileWidth = layout->tileWidth, tileHeight = layout->tileHeight;
    if (int64_t(canvasWidth) * canvasHeight > maxPixels)
        return false;
    const int bits = DeepDepthOf(meta.property(meta.items.at(layout->tiles.front().id), "hvcC"));
    // libheif takes a grid's depth from its 'pixi' when it has one. Alpha, of the whole or
    // of a tile, is libheif's to compose; a grid with a tile wholly outside its canvas it
    // refuses.
    const HeifBox *pixi = primary.type == "grid" ? meta.property(primary, "pixi") : nullptr;
    if (bits == 0 || (pixi != nullptr && (pixi->size < 6 || pixi->payload[5] != bits))
        || HasAlphaPlane(meta, *meta.primary))
        return false;
    for (const TileLayout::Tile &tile : layout->tiles) {
        const HeifItem &item = meta.items.at(tile.id);
        if (!Untransformed(meta, item) || tile.x >= canvasWidth || tile.y >= canvasHeight
            || DeepDepthOf(meta.property(item, "hvcC")) != bits || HasAlphaPlane(meta, tile.id))
            return false;
    }

    picture.rgb.resize(size_t(canvasWidth) * size_t(canvasHeight) * 3);
    std::vector<uint8_t> data;
    Deep420Image decoded;
    // The coded picture may exceed the tile by its conformance window (up to a coding block).
    const int64_t codedPixelLimit = int64_t(tileWidth + 64) * (tileHeight + 64);
    for (const TileLayout::Tile &tile : layout->tiles) {
        const HeifItem &item = meta.items.at(tile.id);
        if (!ReadItemData(file, meta, item, data)
            || !DecodeDeepHevc(*meta.property(item, "hvcC"), data, codedPixelLimit, decoded, DecodingThreads())
            || decoded.width != tileWidth || decoded.height != tileHeight || decoded.bits != bits) {
            picture = {};
            return false;
        }
        const HeifColour colour = ReadItemColour(meta, item);
        const int matrix = colour.nclx ? colour.nclx->matrix : decoded.matrixCoefficients;
        const bool fullRange = colour.nclx ? colour.nclx->fullRange : decoded.fullRange;
        if (!RgbRowsTakeMatrix(matrix)) {
            picture = {};
            return false;
        }
        DeepRgbLikeLibheif(decoded.luma.data(), decoded.blueDiff.data(), decoded.redDiff.data(), tileWidth, bits,
                           matrix, fullRange, std::min(tileWidth, canvasWidth - tile.x),
                           std::min(tileHeight, canvasHeight - tile.y),
                           picture.rgb.data() + (size_t(tile.y) * size_t(canvasWidth) + size_t(tile.x)) * 3,
                           ptrdiff_t(canvasWidth) * 3);
    }
    picture.width = canvasWidth;
    picture.height = canvasHeight;
    picture.bits = bits;
    return true;
}

} // namespace corvex
