/*
 * Decodes the primary image when it is coded as HEVC of 9 to 16 bits, 4:2:0 or 4:2:2, into one
 * deep YCbCr picture, refusing anything libheif would turn, mirror or crop. It reads the tile
 * layout, checks that every tile shares one format and fits the canvas, and then lets worker
 * threads take tile indices from a shared counter. Each worker reads its tile under a mutex,
 * decodes it and copies it onto the canvas. A single full-size image instead keeps its decoder's
 * own planes. Any failure on any thread clears the whole picture.
 */
#include "corvex/decode/DeepTiles.h"

#include "corvex/container/HeifBoxes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace corvex {

namespace {

constexpr int kMaxTiles = 4096;

// Whether libheif would turn, mirror or crop the item: a turn by no angle, as cameras
// write it, leaves it as it is.
bool Transformed(const HeifMeta &meta, const HeifItem &item)
{
    // Property indices count from 1; 0 or an index past the list is skipped rather than trusted.
    for (uint32_t index : item.properties) {
        if (index == 0 || index > meta.properties.size())
            continue;
        const HeifBox &property = meta.properties[index - 1];
        // The low two bits of irot give the turn in quarter steps, so a payload of 4 (4&3 = 0)
        // leaves the item as it is; an empty irot counts as transformed.
        if (property.type == "imir" || property.type == "clap"
            || (property.type == "irot" && (property.size < 1 || (property.payload[0] & 3) != 0)))
            return true;
    }
    return false;
}

// Strides are in samples, not bytes, and only width samples of each row are copied.
void CopyPlane(const uint16_t *source, int sourceStride, int width, int height, uint16_t *target, int targetStride)
{
    for (int row = 0; row < height; ++row)
        std::memcpy(target + ptrdiff_t(row) * targetStride, source + ptrdiff_t(row) * sourceStride,
                    size_t(width) * sizeof(uint16_t));
}

} // namespace

bool DecodeDeepTiles(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels,
                     const TileDecoderFactory &newDecoder, DeepYccPicture &picture)
{
    // Reset first, so every early false leaves an empty picture behind.
    picture = {};
    const HeifItem *const primary = SoundPrimary(meta);
    if (primary == nullptr || Transformed(meta, *primary))
        return false;
    const std::optional<TileLayout> layout = ReadTileLayout(file, meta, *meta.primary, kMaxTiles);
    if (!layout)
        return false;
    const std::vector<TileLayout::Tile> &tiles = layout->tiles;
    const int canvasWidth = layout->canvasWidth, canvasHeight = layout->canvasHeight;
    const int tileWidth = layout->tileWidth, tileHeight = layout->tileHeight;
    // The product is taken in 64 bits, so for example 60000×60000 is compared with maxPixels and
    // cannot overflow int.
    if (canvasWidth <= 0 || canvasHeight <= 0 || int64_t(canvasWidth) * canvasHeight > maxPixels)
        return false;
    // Tiles on even positions keep whole chroma samples.
    if (tiles.size() > 1 && (tileWidth % 2 || tileHeight % 2))
        return false;
    int chromaFormat = 0, bits = 0;
    for (const TileLayout::Tile &tile : tiles) {
        const HeifItem &item = meta.items.at(tile.id);
        const std::optional<HevcSampleFormat> samples = HevcSampleFormatOf(meta.property(item, "hvcC"));
        // Every tile must match the first tile's chroma format and depth, use equal luma and
        // chroma depths above 8 bits, carry no transform of its own and start inside the canvas.
        if (!samples || (samples->chromaFormat != 1 && samples->chromaFormat != 2)
            || samples->chromaBits != samples->lumaBits || samples->lumaBits <= 8 || samples->lumaBits > 16
            || (chromaFormat != 0 && (samples->chromaFormat != chromaFormat || samples->lumaBits != bits))
            || Transformed(meta, item) || tile.x >= canvasWidth || tile.y >= canvasHeight)
            return false;
        chromaFormat = samples->chromaFormat;
        bits = samples->lumaBits;
    }
    // libheif takes a grid's depth from its 'pixi' when it has one.
    const HeifBox *pixi = primary->type == "grid" ? meta.property(*primary, "pixi") : nullptr;
    // In the pixi payload, after the four bytes of version and flags and one byte of channel
    // count, byte 5 is the first channel's depth.
    if (pixi != nullptr && (pixi->size < 6 || pixi->payload[5] != bits))
        return false;

    picture.width = canvasWidth;
    picture.height = canvasHeight;
    picture.bits = bits;
    picture.chroma422 = chromaFormat == 2;
    // Rounded up, so a 4033-wide canvas has 2017 chroma columns.
    const int chromaWidth = (canvasWidth + 1) / 2;
    // A single image stays in its decoder's picture; a grid's tiles are copied onto a canvas.
    const bool single = tiles.size() == 1 && tileWidth == canvasWidth && tileHeight == canvasHeight;
    uint16_t *canvasPlanes[3] = {nullptr, nullptr, nullptr};
    if (!single) {
        const size_t lumaSize = size_t(canvasWidth) * size_t(canvasHeight);
        const size_t chromaSize = size_t(chromaWidth) * size_t(picture.chromaHeight());
        // One zero-filled block holds Y, then Cb, then Cr; uncovered areas stay 0.
        picture.canvas.assign(lumaSize + 2 * chromaSize, 0);
        canvasPlanes[0] = picture.canvas.data();
        canvasPlanes[1] = picture.canvas.data() + lumaSize;
        canvasPlanes[2] = picture.canvas.data() + lumaSize + chromaSize;
        for (int plane = 0; plane < 3; ++plane) {
            picture.planes[plane] = canvasPlanes[plane];
            picture.strides[plane] = plane == 0 ? canvasWidth : chromaWidth;
        }
    }

    // The coded picture may exceed the tile by its conformance window (up to a coding block).
    const int64_t codedPixelLimit = int64_t(tileWidth + 64) * (tileHeight + 64);
    // Each post-increment hands out a distinct tile, so no two threads decode the same one.
    std::atomic<size_t> nextTile{0};
    std::atomic<bool> failed{false};
    std::mutex mutex; // the file, and the conversion the tiles agree on
    std::optional<std::pair<int, bool>> conversion;
    const auto decodeTiles = [&] {
        // Each thread makes its own decoder, so decoders are never shared between threads.
        std::unique_ptr<TileDecoder> decoder = newDecoder();
        if (!decoder) {
            failed = true;
            return;
        }
        std::vector<uint8_t> data;
        DecodedTile frame;
        for (size_t index = nextTile++; index < tiles.size() && !failed; index = nextTile++) {
            const TileLayout::Tile &tile = tiles[index];
            const HeifItem &item = meta.items.at(tile.id);
            {
                // The file handle is shared by all threads, so reads must not interleave.
                std::lock_guard lock(mutex);
                if (!ReadItemData(file, meta, item, data)) {
                    failed = true;
                    return;
                }
            }
            // The coded output must be exactly one tile in size and match the checked depth and
            // chroma layout, or the copies below would read out of bounds.
            if (!decoder->decode(*meta.property(item, "hvcC"), data, codedPixelLimit, frame) || frame.bits != bits
                || frame.chroma422 != picture.chroma422 || frame.width != tileWidth || frame.height != tileHeight
                || frame.deepPlanes[0] == nullptr || frame.deepPlanes[1] == nullptr || frame.deepPlanes[2] == nullptr) {
                failed = true;
                return;
            }
            const HeifColour colour = ReadItemColour(meta, item);
            // An nclx colour property overrides the matrix and range that the stream itself
            // reports.
            const std::pair<int, bool> tileConversion = colour.nclx
                                                            ? std::pair{colour.nclx->matrix, colour.nclx->fullRange}
                                                            : std::pair{frame.matrixCoefficients, frame.fullRange};
            {
                std::lock_guard lock(mutex);
                // The first tile fixes the matrix and range, and any later tile that disagrees
                // fails the whole decode.
                if (conversion && *conversion != tileConversion) {
                    failed = true;
                    return;
                }
                conversion = tileConversion;
            }
            // The picture points into the decoder's frame, so the decoder moves into the picture
            // to keep those planes alive.
            if (single) {
                for (int plane = 0; plane < 3; ++plane) {
                    picture.planes[plane] = frame.deepPlanes[plane];
                    picture.strides[plane] = frame.deepStrides[plane];
                }
                picture.decoder = std::move(decoder);
                return;
            }
            // Edge tiles are cut at the canvas: with a canvas 4000 wide, 512-wide tiles and x =
            // 3584, only 416 columns are copied.
            const int width = std::min(tileWidth, canvasWidth - tile.x);
            const int height = std::min(tileHeight, canvasHeight - tile.y);
            CopyPlane(frame.deepPlanes[0], frame.deepStrides[0], width, height,
                      canvasPlanes[0] + ptrdiff_t(tile.y) * canvasWidth + tile.x, canvasWidth);
            // Even tile sizes make tile.x even, so halving is exact; 4:2:2 halves only the
            // columns, while 4:2:0 maps y = 512 to chroma row 256.
            const int chromaX = tile.x / 2, chromaY = picture.chroma422 ? tile.y : tile.y / 2;
            const int chromaColumns = std::min((tileWidth + 1) / 2, chromaWidth - chromaX);
            const int chromaRows =
                std::min(picture.chroma422 ? tileHeight : (tileHeight + 1) / 2, picture.chromaHeight() - chromaY);
            for (int plane = 1; plane < 3; ++plane)
                CopyPlane(frame.deepPlanes[plane], frame.deepStrides[plane], chromaColumns, chromaRows,
                          canvasPlanes[plane] + ptrdiff_t(chromaY) * chromaWidth + chromaX, chromaWidth);
        }
    };
    // Out of memory on any thread is just a failed decode here.
    RunOnThreads(std::clamp(threads, 1, int(tiles.size())), failed, decodeTiles);
    // An unset conversion means no tile completed, so there is nothing to return.
    if (failed || !conversion) {
        picture = {};
        return false;
    }
    picture.matrixCoefficients = conversion->first;
    picture.fullRange = conversion->second;
    return true;
}

} // namespace corvex
