#include "corvex/decode/DirectPath.h"

#include "corvex/container/PhotoMetadata.h"
#include "corvex/container/PixelSize.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/HevcLibde265.h"
#include "corvex/modules/AvcodecModule.h"
#include "corvex/picture/DeepRgb.h"
#include "corvex/picture/RowAdapters.h"
#include "corvex/picture/RunParts.h"
#include "corvex/picture/SrgbTransform.h"
#include "corvex/picture/ToneMap.h"
#include "corvex/picture/YccRgbRows.h"

#include <memory>
#include <system_error>
#include <thread>

namespace corvex {

namespace {

constexpr int64_t kLibde265WorkersFromPixels = 512 * 512;

// The primary image straight from its HEVC tiles with libavcodec, taken only when its
// samples are already JPEG's full-range BT.601 YCbCr.
bool DecodeDirect(std::FILE *file, const HeifMeta &meta, int quarterTurns, Ycc420Picture &picture)
{
    const AvcodecModule *module = LoadedAvcodecModule();
    if (module != nullptr
        && module->decode420Primary(file, meta, DecodingThreads(), kMaxPixels, quarterTurns, picture, {}, nullptr)
        && picture.fullRange && IsJfifMatrix(picture.matrixCoefficients))
        return true;
    picture = {};
    return false;
}

// How the samples of a small photo decoded with libde265 are converted for the JPEG;
// unset when they go in as they are.
struct RgbConversion
{
    int matrixCoefficients = 2;
    bool fullRange = false;
};

// A small single-image photo with libde265: its samples go into the JPEG as they are when
// they are JPEG's own YCbCr, else (SDR, a matrix YccRgbRows takes) they become RGB rows
// as libheif would convert them. libheif converts by the container's colour box when there
// is one, else by what the stream declares: read from its parameter sets before decoding,
// or, where that reading gives up (scaling lists, several short-term reference picture
// sets, as video encoders write them), the decoded picture's own description, which is
// what libheif takes too. Grids stay with libheif when converted: it converts each tile by
// the tile's own description.
bool DecodeSmall(std::FILE *file, const HeifMeta &meta, const HeifColour &colour, Ycc420Picture &picture,
                 std::optional<RgbConversion> &rgb)
{
    rgb.reset();
    const std::optional<StreamColour> declared = PeekStreamColour(meta);
    const bool containerJfif = !colour.nclx || (colour.nclx->fullRange && IsJfifMatrix(colour.nclx->matrix));
    const bool streamJfif = declared && declared->fullRange && IsJfifMatrix(declared->matrixCoefficients);
    const auto primary = meta.items.find(*meta.primary);
    const bool singleImage = primary != meta.items.end() && primary->second.type == "hvc1";
    const auto conversionFor = [&](const StreamColour &stream) -> std::optional<RgbConversion> {
        const RgbConversion conversion = colour.nclx ? RgbConversion{colour.nclx->matrix, colour.nclx->fullRange}
                                                     : RgbConversion{stream.matrixCoefficients, stream.fullRange};
        if (!singleImage || NeedsToneMapping(stream.transferCharacteristics)
            || !RgbRowsTakeMatrix(conversion.matrixCoefficients))
            return std::nullopt;
        return conversion;
    };
    const bool asTheyAre = containerJfif && (!declared || streamJfif);
    // A photo whose samples would be taken neither way is not decoded twice: not when its
    // stream's description says so, nor, when that cannot be read before decoding, when no
    // description the picture could carry would make it convertible.
    if (!asTheyAre && declared && !conversionFor(*declared))
        return false;
    if (!asTheyAre && !declared && (!singleImage || (colour.nclx && !RgbRowsTakeMatrix(colour.nclx->matrix))))
        return false;
    // libde265's worker threads only pay for themselves on pictures of several rows of
    // coding blocks; a tiny photo's would cost more to start than they save.
    const std::optional<TileLayout> tiles = ReadTileLayout(file, meta, *meta.primary, 1);
    const bool workers =
        singleImage && tiles && int64_t(tiles->canvasWidth) * tiles->canvasHeight >= kLibde265WorkersFromPixels;
    const auto newDecoder = [workers] {
        return workers ? NewThreadedLibde265Decoder(DecodingThreads()) : NewLibde265TileDecoder();
    };
    if (!DecodeHevc420Tiles(file, meta, DecodingThreads(), kAvcodecFromPixels - 1, 0, newDecoder, picture)) {
        picture = {};
        return false;
    }
    if (containerJfif && picture.fullRange && IsJfifMatrix(picture.matrixCoefficients))
        return true;
    rgb = conversionFor(StreamColour{picture.matrixCoefficients, picture.transfer, picture.fullRange});
    if (!rgb)
        picture = {};
    return rgb.has_value();
}

// The primary image by the direct decoder, its colour and EXIF from our own reading of the
// boxes: for a file libheif 1.15 refuses whole, recent iPhone HDR photos among them (a gain
// map and a 'tmap' item beside the photo), and for small photos that need no libheif.
// Anything the direct decoder cannot do fails.
bool DecodeWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, BoxDecoder decoder,
                          Ycc420Picture &picture, std::optional<RgbConversion> &rgb, ExifBlock &exif,
                          std::vector<uint8_t> &icc)
{
    if (!layout.parsed)
        return false;
    // libheif's path keeps the photo's chroma when every configuration is 4:2:0, and turns
    // small photos by their EXIF tag through RGB: photos it takes otherwise stay with it,
    // so that they give the same files as ever.
    const bool likeLibheif = decoder == BoxDecoder::libde265;
    if (likeLibheif && !layout.allHevc420)
        return false;
    const uint32_t primaryId = *meta.primary;
    const auto primary = meta.items.find(primaryId);
    if (primary == meta.items.end() || HasAlphaPlane(meta, primaryId))
        return false;

    exif = ReadBoxExif(file, meta, primaryId);
    const int quarterTurns = QuarterTurnsFor(layout.primaryHasTransform ? 1 : exif.orientation);
    const HeifColour colour = ReadPhotoColour(meta, primary->second);
    if (quarterTurns < 0 || (likeLibheif && quarterTurns != 0)
        || (!likeLibheif && colour.nclx && !(colour.nclx->fullRange && IsJfifMatrix(colour.nclx->matrix))))
        return false;
    // This path has no tone mapping.
    if (colour.nclx && NeedsToneMapping(colour.nclx->transfer))
        return false;

    const bool decoded =
        likeLibheif ? DecodeSmall(file, meta, colour, picture, rgb) : DecodeDirect(file, meta, quarterTurns, picture);
    if (!decoded || picture.width <= 0 || picture.height <= 0 || picture.width > kMaxSide || picture.height > kMaxSide
        || int64_t(picture.width) * picture.height > kMaxPixels)
        return false;
    icc = BoxColourProfile(colour);
    return true;
}

// The picture's planes from sample (left, top) on; left, and top for 4:2:0, even.
Ycc420Planes PlanesAt(const Ycc420Picture &picture, int left, int top)
{
    Ycc420Planes planes = PlanesOf(picture);
    const int chromaTop = picture.chroma422 ? top : top / 2;
    planes.luma += ptrdiff_t(top) * planes.lumaStride + left;
    planes.blueDiff += ptrdiff_t(chromaTop) * planes.blueStride + left / 2;
    planes.redDiff += ptrdiff_t(chromaTop) * planes.redStride + left / 2;
    return planes;
}

// Decodes with libavcodec once its module is loaded. Until then 8-bit 4:2:0 tiles are
// decoded with libde265, whose pictures are libavcodec's sample for sample, so that a
// photo's first tiles are decoded on the core the loading leaves idle. A preview waits for
// the module instead: libde265's tables and its slower decoding cost more processor time
// than the wait saves.
class TileDecoderWhileAvcodecLoads : public TileDecoder
{
public:
    explicit TileDecoderWhileAvcodecLoads(bool useLibde265) : m_useLibde265(useLibde265) {}

    bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit,
                DecodedTile &tile) override
    {
        if (!m_avcodec) {
            if (const AvcodecModule *module = LoadedAvcodecModule())
                m_avcodec = module->newTileDecoder();
        }
        const std::optional<HevcSampleFormat> samples = HevcSampleFormatOf(&hvcC);
        const bool eightBit420 =
            samples && samples->chromaFormat == 1 && samples->lumaBits == 8 && samples->chromaBits == 8;
        if (!m_avcodec && eightBit420 && m_useLibde265) {
            if (!m_libde265)
                m_libde265 = NewLibde265TileDecoder();
            // libde265 takes any warning for damage: libavcodec has the last word.
            if (m_libde265->decode(hvcC, data, codedPixelLimit, tile))
                return true;
        }
        if (!m_avcodec) {
            const AvcodecModule *module = LoadAvcodecModule();
            if (module == nullptr)
                return false;
            m_avcodec = module->newTileDecoder();
        }
        return m_avcodec->decode(hvcC, data, codedPixelLimit, tile);
    }

private:
    bool m_useLibde265;
    std::unique_ptr<TileDecoder> m_avcodec;
    std::unique_ptr<TileDecoder> m_libde265;
};

} // namespace

DirectOutcome WriteJpegWhileDecoding(std::FILE *file, const HeifMeta &meta, int quarterTurns, DirectDecodeScope scope,
                                     int quality, bool photoIs420, const std::vector<uint8_t> &icc,
                                     const ExifBlock &exif, bool keepExif, const Destination &destination)
{
    Ycc420Picture picture;
    DecodeProgress progress;
    // Colours made sRGB's tile by tile on the decoding threads while the tile is in cache, with
    // no planes of their own, for a picture written at its own size (a smaller one has fewer
    // pixels to transform once scaled down).
    std::shared_ptr<const SrgbTransform> srgb =
        destination.toSrgb ? SrgbTransform::For(icc, SrgbLayout::rgb8) : nullptr;
    if (srgb != nullptr && !srgb->takesYcc())
        srgb = nullptr;
    const auto srgbWhileDecoding = [&](int width, int height) {
        return srgb != nullptr && FitLongestSide({width, height}, destination.maxSide) == PixelSize{width, height};
    };
    // A photo of one tile is split between both cores.
    const auto inParts = [](int width, int height, const std::function<void(int first, int end)> &rows) {
        constexpr int64_t kSplitFrom = 1 << 20;
        const int upper = int64_t(width) * height >= kSplitFrom ? ((height / 2) + 1) & ~1 : height;
        RunParts(upper < height ? 2 : 1, [&](int part) { part == 0 ? rows(0, upper) : rows(upper, height); });
    };
    TileWork tileWork;
    if (srgb != nullptr) {
        // Straight from the decoded tile onto the picture, or, where it was turned on the way,
        // in place there.
        tileWork.put = [&](const uint8_t *const tilePlanes[3], const int strides[3], int left, int top, int width,
                           int height) {
            if (!srgbWhileDecoding(picture.width, picture.height)) {
                const Rotation unturned{0, picture.width, picture.height};
                PasteTile(tilePlanes, strides, width, height, left, top, unturned, picture);
                return;
            }
            const Ycc420Planes from{tilePlanes[0], tilePlanes[1], tilePlanes[2],    strides[0],
                                    strides[1],    strides[2],    picture.chroma422};
            const Ycc420Planes to = PlanesAt(picture, left, top);
            inParts(width, height,
                    [&](int first, int end) { srgb->transformYcc(from, to, width, height, first, end); });
        };
        tileWork.pasted = [&](int left, int top, int width, int height) {
            if (!srgbWhileDecoding(picture.width, picture.height))
                return;
            const Ycc420Planes planes = PlanesAt(picture, left, top);
            inParts(width, height,
                    [&](int first, int end) { srgb->transformYcc(planes, planes, width, height, first, end); });
        };
    }
    std::thread decoder;
    try {
        decoder = std::thread([&]() noexcept {
            bool decoded = false;
            try {
                const bool useLibde265 = !destination.preview;
                decoded = DecodeHevc420Tiles(
                    file, meta, DecodingThreads(), kMaxPixels, quarterTurns,
                    [useLibde265] { return std::make_unique<TileDecoderWhileAvcodecLoads>(useLibde265); }, picture,
                    scope, &progress, srgb != nullptr ? &tileWork : nullptr);
            } catch (...) {
                decoded = false;
            }
            progress.finished(decoded);
        });
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    struct Joiner
    {
        std::thread &thread;
        ~Joiner()
        {
            if (thread.joinable())
                thread.join();
        }
    } joiner{decoder};

    int width = 0, height = 0;
    if (!progress.waitForStart(width, height))
        return std::nullopt;
    const Ycc420Planes planes = PlanesOf(picture);
    JpegJob job;
    job.width = width;
    job.height = height;
    job.rawPlanes = &planes;
    bool samplesFit = false;
    job.rawRowsReady = [&](int rows) {
        if (!progress.waitForRows(rows))
            return false;
        if (rows < height)
            return true;
        // The stream's own colour description is known once every tile is decoded.
        samplesFit =
            picture.fullRange && IsJfifMatrix(picture.matrixCoefficients) && !NeedsToneMapping(picture.transfer);
        return samplesFit;
    };
    Destination target = destination;
    std::vector<uint8_t> profile = icc;
    if (srgbWhileDecoding(width, height)) {
        target.toSrgb = false;
        profile = SrgbProfile();
    }
    const Outcome written = WriteJpeg(std::move(job), quality, photoIs420, std::move(profile), exif, keepExif, target);
    if (written.done() || written.failure == CORVEX_FAIL_OUTPUT_UNWRITABLE)
        return written;
    decoder.join();
    return progress.waitForRows(height) && samplesFit ? DirectOutcome(written) : std::nullopt;
}

DirectOutcome ConvertDeepItemWithoutLibheif(std::FILE *file, const HeifMeta &meta, uint32_t itemId,
                                            const Destination &destination)
{
    const auto found = meta.items.find(itemId);
    if (found == meta.items.end() || found->second.type != "hvc1")
        return std::nullopt;
    const HeifItem &item = found->second;
    const HeifBox *hvcC = meta.property(item, "hvcC");
    const std::optional<HevcSampleFormat> samples = HevcSampleFormatOf(hvcC);
    if (hvcC == nullptr || !samples || samples->lumaBits <= 8 || samples->chromaBits != samples->lumaBits
        || (samples->chromaFormat != 1 && samples->chromaFormat != 2) || ItemQuarterTurns(meta, item) != 0)
        return std::nullopt;
    int itemWidth = 0, itemHeight = 0;
    if (!ReadDeclaredSize(meta, item, itemWidth, itemHeight) || itemWidth > kMaxSide || itemHeight > kMaxSide
        || int64_t(itemWidth) * itemHeight > kMaxPixels)
        return std::nullopt;
    const HeifColour colour = ReadItemColour(meta, item);
    if (colour.nclx && NeedsToneMapping(colour.nclx->transfer))
        return std::nullopt;

    std::vector<uint8_t> data;
    if (!ReadItemData(file, meta, item, data))
        return std::nullopt;
    const std::unique_ptr<TileDecoder> decoder = NewDeepLibde265TileDecoder();
    // The coded picture may exceed the item by its conformance window (up to a coding block).
    const int64_t codedPixelLimit = (int64_t(itemWidth) + 64) * (int64_t(itemHeight) + 64);
    DecodedTile tile;
    if (!decoder->decode(*hvcC, data, codedPixelLimit, tile) || tile.deepPlanes[0] == nullptr || tile.width < itemWidth
        || tile.height < itemHeight)
        return std::nullopt;
    // libheif converts by the container's colour box when there is one, else by what the
    // stream declares.
    const int matrix = colour.nclx ? colour.nclx->matrix : tile.matrixCoefficients;
    const bool fullRange = colour.nclx ? colour.nclx->fullRange : tile.fullRange;
    if ((!colour.nclx && NeedsToneMapping(tile.transfer)) || !RgbRowsTakeMatrix(matrix))
        return std::nullopt;
    YccPlanesOfAnyLayout planes{};
    for (int plane = 0; plane < 3; ++plane) {
        planes.planes[plane] = reinterpret_cast<const uint8_t *>(tile.deepPlanes[plane]);
        planes.strides[plane] = ptrdiff_t(tile.deepStrides[plane]) * 2;
    }
    planes.bits = tile.bits;
    planes.chromaShiftX = 1;
    planes.chromaShiftY = tile.chroma422 ? 0 : 1;
    AnyLayoutRgbRows rows(planes, itemWidth, matrix, fullRange);
    JpegJob job;
    job.width = itemWidth;
    job.height = itemHeight;
    job.rows = &rows;
    job.components = 3;
    return WriteJpeg(std::move(job), 90, !tile.chroma422, BoxColourProfile(colour), ExifBlock{}, false, destination);
}

DirectOutcome ConvertWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, BoxDecoder decoder,
                                    int quality, bool keepExif, const Destination &destination)
{
    Ycc420Picture picture;
    std::optional<RgbConversion> rgb;
    ExifBlock exif;
    std::vector<uint8_t> icc;
    if (!DecodeWithoutLibheif(file, meta, layout, decoder, picture, rgb, exif, icc))
        return std::nullopt;
    const Ycc420Planes planes = PlanesOf(picture);
    JpegJob job;
    job.width = picture.width;
    job.height = picture.height;
    std::optional<YccRgbRows> rows;
    if (rgb) {
        rows.emplace(planes, picture.width, rgb->matrixCoefficients, rgb->fullRange);
        job.rows = &*rows;
        job.components = 3;
    } else {
        job.rawPlanes = &planes;
    }
    // The picture is 4:2:0 whatever the gain map or other auxiliary images are.
    return WriteJpeg(job, quality, true, std::move(icc), exif, keepExif, destination);
}

Outcome ConvertToPngWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, bool keepExif,
                                   const Destination &destination)
{
    Ycc420Picture picture;
    std::optional<RgbConversion> rgb; // only for libde265
    ExifBlock exif;
    std::vector<uint8_t> icc;
    if (!DecodeWithoutLibheif(file, meta, layout, BoxDecoder::libavcodec, picture, rgb, exif, icc))
        return Outcome::NotDecoded();
    PngJob job;
    job.width = picture.width;
    job.height = picture.height;
    job.fillRow = [&picture](int y, uint8_t *out) { FillRgbRowFrom420(picture, y, out); };
    job.sourceDone = [&picture] { picture = {}; };
    return WritePng(std::move(job), std::move(icc), exif, keepExif, destination);
}

DirectOutcome ConvertDeepSmall(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, int quality,
                               bool keepExif, const Destination &destination)
{
    const HeifItem *primary = SoundPrimary(meta);
    if (!layout.parsed || layout.primaryHasTransform || primary == nullptr)
        return std::nullopt;
    const HeifColour colour = ReadPhotoColour(meta, *primary);
    if (colour.nclx && NeedsToneMapping(colour.nclx->transfer))
        return std::nullopt;
    DeepRgbPicture picture;
    if (!DecodeDeepRgbLikeLibheif(file, meta, kAvcodecFromPixels - 1, picture))
        return std::nullopt;

    const ExifBlock exif = ReadBoxExif(file, meta, *meta.primary);
    InterleavedRows rows(picture.rgb.data(), picture.width * 3, picture.width, picture.height, 3, 8, false,
                         exif.orientation);
    JpegJob job;
    job.width = rows.outputWidth();
    job.height = rows.outputHeight();
    job.components = rows.outputComponents();
    job.rows = &rows;
    return WriteJpeg(job, quality, layout.allHevc420, BoxColourProfile(colour), exif, keepExif, destination);
}

} // namespace corvex
