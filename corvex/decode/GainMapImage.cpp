/*
 * Turns an image stored beside the photo into one 8-bit grey plane, in one of two ways.
 * DecodeAuxiliaryGrey asks libheif for an auxiliary image of an open handle and keeps its luma, or
 * rebuilds luma from planar RGB. DecodeItemGrey reads an item's HEVC tiles straight from the boxes
 * and decodes them with libavcodec on several threads, pasting each tile's luma into a shared
 * canvas. Both give nothing at all rather than a partial plane.
 */
#include "corvex/decode/GainMapImage.h"

#include "corvex/api/Handles.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/HevcTiles.h"
#include "corvex/decode/LibheifPath.h"
#include "corvex/modules/AvcodecModule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace corvex {

namespace {

// The most tiles a map's grid may have for ReadTileLayout to accept it.
constexpr int kMaxMapTiles = 1024;

} // namespace

// Tries a monochrome decode first and falls back to whatever colourspace libheif gives when grey
// is unsupported; only the first plane is kept.
std::optional<GreyPlane> DecodeAuxiliaryGrey(heif_image_handle *primary, uint32_t auxId)
{
    heif_image_handle *rawAux = nullptr;
    if (heif_image_handle_get_auxiliary_image_handle(primary, auxId, &rawAux).code != heif_error_Ok
        || rawAux == nullptr)
        return std::nullopt;
    const HandlePtr aux(rawAux);
    if (!WithinLimits(aux.get()))
        return std::nullopt;
    const OptionsPtr options(heif_decoding_options_alloc());
    if (!options)
        return std::nullopt;
    // The plane comes as stored, with no turn, mirror or crop applied, so its size is the coded
    // image's.
    options->ignore_transformations = 1;
    heif_image *rawImage = nullptr;
    heif_error decoded;
    {
        // The decoder list stays as it is while libheif picks from it.
        const std::shared_lock decoders(HandleRegistry::DecoderListLock());
        decoded =
            heif_decode_image(aux.get(), &rawImage, heif_colorspace_monochrome, heif_chroma_monochrome, options.get());
        // Maps libheif 1.15 gives as YCbCr 4:4:4 or planar RGB (grids of YCbCr tiles among
        // them) it converts to nothing grey: taken as they come then.
        if (decoded.code == heif_error_Unsupported_feature)
            decoded = heif_decode_image(aux.get(), &rawImage, heif_colorspace_undefined, heif_chroma_undefined,
                                        options.get());
    }
    const ImagePtr image(rawImage);
    if (decoded.code != heif_error_Ok || !image)
        return std::nullopt;
    // Only YCbCr, monochrome and 4:4:4 planar RGB are accepted: each has a first plane at full
    // size.
    const heif_colorspace space = heif_image_get_colorspace(image.get());
    const bool planarRgb = space == heif_colorspace_RGB && heif_image_get_chroma_format(image.get()) == heif_chroma_444;
    if (space != heif_colorspace_YCbCr && space != heif_colorspace_monochrome && !planarRgb)
        return std::nullopt;
    const heif_channel first = planarRgb ? heif_channel_R : heif_channel_Y;
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), first, &stride);
    GreyPlane grey;
    grey.width = heif_image_get_width(image.get(), first);
    grey.height = heif_image_get_height(image.get(), first);
    if (plane == nullptr || grey.width <= 0 || grey.height <= 0
        || heif_image_get_bits_per_pixel_range(image.get(), first) != 8)
        return std::nullopt;
    // The three planes must be of equal width. For example r=255, g=0, b=0 gives 76.245, which
    // rounds to 76.
    if (planarRgb) {
        // Back to the luma it was made from (BT.601, as libheif takes an unspecified matrix).
        int greenStride = 0, blueStride = 0;
        const uint8_t *green = heif_image_get_plane_readonly(image.get(), heif_channel_G, &greenStride);
        const uint8_t *blue = heif_image_get_plane_readonly(image.get(), heif_channel_B, &blueStride);
        if (green == nullptr || blue == nullptr || heif_image_get_width(image.get(), heif_channel_G) != grey.width
            || heif_image_get_width(image.get(), heif_channel_B) != grey.width)
            return std::nullopt;
        grey.samples.resize(size_t(grey.width) * size_t(grey.height));
        for (int y = 0; y < grey.height; ++y) {
            const uint8_t *r = plane + ptrdiff_t(y) * stride;
            const uint8_t *g = green + ptrdiff_t(y) * greenStride;
            const uint8_t *b = blue + ptrdiff_t(y) * blueStride;
            uint8_t *out = grey.samples.data() + size_t(y) * size_t(grey.width);
            for (int x = 0; x < grey.width; ++x)
                out[x] = uint8_t(std::clamp(std::lround(0.299 * r[x] + 0.587 * g[x] + 0.114 * b[x]), 0L, 255L));
        }
        return grey;
    }
    // Copied row by row so that the plane's stride padding is dropped and the samples are packed
    // width by width.
    grey.samples.resize(size_t(grey.width) * size_t(grey.height));
    for (int y = 0; y < grey.height; ++y)
        std::memcpy(grey.samples.data() + size_t(y) * size_t(grey.width), plane + ptrdiff_t(y) * stride,
                    size_t(grey.width));
    return grey;
}

// Fails on any tile that is not 8-bit luma before it loads libavcodec, and on any tile that
// decodes to a size other than the grid's tile size.
std::optional<GreyPlane> DecodeItemGrey(std::FILE *file, const HeifMeta &meta, uint32_t itemId)
{
    const std::optional<TileLayout> layout = ReadTileLayout(file, meta, itemId, kMaxMapTiles);
    if (!layout || layout->canvasWidth <= 0 || layout->canvasHeight <= 0 || layout->canvasWidth > kMaxSide
        || layout->canvasHeight > kMaxSide)
        return std::nullopt;
    for (const TileLayout::Tile &tile : layout->tiles) {
        const std::optional<HevcSampleFormat> format =
            HevcSampleFormatOf(meta.property(meta.items.at(tile.id), "hvcC"));
        if (!format || format->lumaBits != 8)
            return std::nullopt;
    }
    const AvcodecModule *module = LoadAvcodecModule();
    if (module == nullptr)
        return std::nullopt;
    GreyPlane grey;
    grey.width = layout->canvasWidth;
    grey.height = layout->canvasHeight;
    grey.samples.resize(size_t(grey.width) * size_t(grey.height));
    // Lets the coded picture exceed the tile by up to 64 samples on each axis: 512×512 tiles allow
    // 576×576 = 331776 pixels.
    const int64_t codedPixelLimit = int64_t(layout->tileWidth + 64) * (layout->tileHeight + 64);
    // The state the threads share: the next unclaimed tile index, and a flag that stops every
    // thread once any tile fails.
    std::atomic<size_t> nextTile{0};
    std::atomic<bool> failed{false};
    std::mutex fileMutex;
    const auto decodeTiles = [&] {
        const std::unique_ptr<TileDecoder> decoder = module->newTileDecoder();
        if (!decoder) {
            failed = true;
            return;
        }
        std::vector<uint8_t> data;
        DecodedTile frame;
        // Each thread claims the next index atomically, so each tile is decoded exactly once.
        for (size_t next = nextTile++; next < layout->tiles.size() && !failed; next = nextTile++) {
            const TileLayout::Tile &tile = layout->tiles[next];
            const HeifItem &item = meta.items.at(tile.id);
            bool read;
            {
                // All threads read through the one FILE, so only one may seek and read at a time.
                std::lock_guard lock(fileMutex);
                read = ReadItemData(file, meta, item, data);
            }
            if (!read || !decoder->decode(*meta.property(item, "hvcC"), data, codedPixelLimit, frame) || frame.bits != 8
                || frame.planes[0] == nullptr || frame.width != layout->tileWidth
                || frame.height != layout->tileHeight) {
                failed = true;
                return;
            }
            // Edge tiles are clipped to the canvas: on a canvas 1000 wide, a 512-wide tile at
            // x=512 copies 488 columns. A tile lying wholly outside copies nothing.
            const int width = std::min(frame.width, grey.width - tile.x);
            const int height = std::min(frame.height, grey.height - tile.y);
            for (int y = 0; y < height; ++y)
                std::memcpy(grey.samples.data() + size_t(tile.y + y) * size_t(grey.width) + size_t(tile.x),
                            frame.planes[0] + ptrdiff_t(y) * frame.strides[0], size_t(std::max(width, 0)));
        }
    };
    // At least one thread and never more threads than tiles.
    RunOnThreads(std::clamp(DecodingThreads(), 1, int(layout->tiles.size())), failed, decodeTiles);
    if (failed)
        return std::nullopt;
    return grey;
}

} // namespace corvex
