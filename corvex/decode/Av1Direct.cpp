/*
 * Converts an AV1-coded HEIF photo, either a single 'av01' item or a grid of 'av01' tiles,
 * straight to JPEG through dav1d without libheif. ConvertAv1WithoutLibheif checks the primary
 * item, its turns, colour, canvas and every tile's 'av1C', then loads dav1d and hands over to
 * WriteSingleImage or WriteGrid. Each step returns std::nullopt as soon as the photo falls outside
 * what it handles, leaving the photo to another decoder. Av1Decoder feeds the configuration OBUs
 * plus an item's bytes to one dav1d context, and Av1Picture holds the decoded picture's reference
 * until released.
 */
#include "corvex/decode/Av1Direct.h"

#include "corvex/container/PhotoMetadata.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/HevcTiles.h"
#include "corvex/modules/Dav1dLoader.h"
#include "corvex/picture/RowAdapters.h"
#include "corvex/picture/ToneMap.h"
#include "corvex/picture/YccRgbRows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace corvex {

namespace {

// Upper bound on the number of grid tiles passed to ReadTileLayout.
constexpr int kMaxTiles = 4096;

// What an AV1 configuration ('av1C') declares of its samples.
struct Av1SampleFormat
{
    int bits;
    bool monochrome;
    bool chroma420;
};

std::optional<Av1SampleFormat> Av1SampleFormatOf(const HeifBox *av1C)
{
    // The 'av1C' payload starts with a marker bit and version 1 (0x81) and needs its four header
    // bytes before any configuration OBUs.
    if (av1C == nullptr || av1C->size < 4 || av1C->payload[0] != 0x81)
        return std::nullopt;
    // seq_profile is the top three bits of the second byte.
    const int profile = av1C->payload[1] >> 5;
    const uint8_t flags = av1C->payload[2];
    // Third byte: 0x40 high bit depth, 0x20 twelve-bit, 0x10 monochrome, 0x08 and 0x04 the
    // horizontal and vertical chroma subsampling bits.
    const bool highBitDepth = (flags & 0x40) != 0, twelveBit = (flags & 0x20) != 0;
    // Twelve bits only count under profile 2, and 4:2:0 means both subsampling bits are set.
    return Av1SampleFormat{highBitDepth ? (profile == 2 && twelveBit ? 12 : 10) : 8, (flags & 0x10) != 0,
                           (flags & 0x0c) == 0x0c};
}

// The EXIF orientation that turns a picture by the anticlockwise quarter turns.
int ExifOrientationFor(int quarterTurns)
{
    constexpr int kOrientations[4] = {1, 8, 3, 6};
    // Masking with 3 keeps any count, negative or above 3, inside the table; one quarter turn
    // gives orientation 8.
    return kOrientations[quarterTurns & 3];
}

class Av1Picture
{
public:
    explicit Av1Picture(const Dav1dLibrary &dav1d) : m_dav1d(dav1d) {}
    ~Av1Picture() { release(); }
    Av1Picture(const Av1Picture &) = delete;
    Av1Picture &operator=(const Av1Picture &) = delete;

    // Unrefs only when a reference is held and then zeroes the picture, so repeated release calls
    // and the destructor do nothing more.
    void release()
    {
        if (m_picture.ref != nullptr)
            m_dav1d.pictureUnref(&m_picture);
        m_picture = {};
    }
    Dav1dPicture *get() { return &m_picture; }
    const Dav1dPicture &operator*() const { return m_picture; }

private:
    const Dav1dLibrary &m_dav1d;
    Dav1dPicture m_picture{};
};

// One dav1d decoder for the coded images of a photo, one after another, each on all cores.
class Av1Decoder
{
public:
    explicit Av1Decoder(const Dav1dLibrary &dav1d) : m_dav1d(dav1d) {}
    ~Av1Decoder()
    {
        if (m_context != nullptr)
            m_dav1d.close(&m_context);
    }
    Av1Decoder(const Av1Decoder &) = delete;
    Av1Decoder &operator=(const Av1Decoder &) = delete;

    // The frame size limit is the caller's pixel count, capped at kMaxPixels.
    bool open(int64_t pixelLimit)
    {
        Dav1dSettings settings;
        m_dav1d.defaultSettings(&settings);
        settings.n_threads = DecodingThreads();
        // One picture in flight: it is whole when handed out, and no frame threads wait.
        settings.max_frame_delay = 1;
        settings.frame_size_limit = unsigned(std::min<int64_t>(pixelLimit, kMaxPixels));
        settings.all_layers = 0;
        // A photo dav1d refuses goes to libheif without a word on the terminal.
        settings.logger.callback = nullptr;
        // Success needs both a zero return and a context actually set.
        if (m_dav1d.open(&m_context, &settings) == 0 && m_context != nullptr)
            return true;
        // Threads the system would not give: decoded on this one alone, rather than by libheif.
        settings.n_threads = 1;
        return m_dav1d.open(&m_context, &settings) == 0 && m_context != nullptr;
    }

    // Decodes one image coded as the configuration's OBUs followed by the item's.
    bool decode(const HeifBox &av1C, const std::vector<uint8_t> &item, Av1Picture &picture)
    {
        picture.release();
        // Skips the four 'av1C' header bytes; the callers run Av1SampleFormatOf on each tile's
        // 'av1C' first, which refuses a size under 4.
        const size_t configSize = av1C.size - 4;
        Dav1dData data{};
        uint8_t *buffer = m_dav1d.dataCreate(&data, configSize + item.size());
        if (buffer == nullptr)
            return false;
        std::memcpy(buffer, av1C.payload + 4, configSize);
        if (!item.empty())
            std::memcpy(buffer + configSize, item.data(), item.size());
        bool decoded = false;
        // With all data sent, one more call may still finish the picture.
        for (int callsWithoutData = 0; callsWithoutData < 2;) {
            if (data.sz > 0) {
                const int sent = m_dav1d.sendData(m_context, &data);
                if (sent < 0 && sent != DAV1D_ERR(EAGAIN))
                    break;
            }
            const int got = m_dav1d.getPicture(m_context, picture.get());
            if (got == 0) {
                decoded = true;
                break;
            }
            if (got != DAV1D_ERR(EAGAIN))
                break;
            if (data.sz == 0)
                ++callsWithoutData;
        }
        m_dav1d.dataUnref(&data);
        // Flushing after each image leaves the context empty for the next tile of a grid.
        m_dav1d.flush(m_context);
        if (!decoded)
            picture.release();
        // A picture also needs its luma plane and sequence header, which the callers read for size
        // and colour.
        return decoded && (*picture).data[0] != nullptr && (*picture).seq_hdr != nullptr;
    }

private:
    const Dav1dLibrary &m_dav1d;
    Dav1dContext *m_context = nullptr;
};

// How the samples are to be read: by the item's colour box when it has one, else by the
// stream's own description, as libheif reads them.
struct SampleColour
{
    int matrix;
    bool fullRange;
    int transfer;
};

SampleColour ColourOf(const HeifColour &boxes, const Dav1dSequenceHeader &stream)
{
    // An 'nclx' colour box overrides what the bitstream's sequence header declares.
    if (boxes.nclx)
        return {boxes.nclx->matrix, boxes.nclx->fullRange, boxes.nclx->transfer};
    return {int(stream.mtrx), stream.color_range != 0, int(stream.trc)};
}

bool IsJfif(const SampleColour &colour)
{
    return colour.fullRange && IsJfifMatrix(colour.matrix);
}

// A decoded 8-bit 4:2:0 picture's planes as a tile's.
void PasteTurned(const Dav1dPicture &decoded, int width, int height, int x, int y, const Rotation &rotation,
                 Ycc420Picture &picture)
{
    const auto *planes = reinterpret_cast<const uint8_t *const *>(decoded.data);
    // Both chroma planes share dav1d's second stride.
    const int strides[3] = {int(decoded.stride[0]), int(decoded.stride[1]), int(decoded.stride[1])};
    PasteTile(planes, strides, width, height, x, y, rotation, picture);
}

struct PhotoParts
{
    const HeifColour &colour;
    const ExifBlock &exif;
    int quarterTurns;
};

DirectOutcome WriteSingleImage(const Dav1dLibrary &dav1d, std::FILE *file, const HeifMeta &meta,
                               const TileLayout &layout, const PhotoParts &parts, int quality, bool keepExif,
                               const Destination &destination)
{
    // For a single image, the tile layout's one tile is the primary item itself.
    const HeifItem &item = meta.items.at(layout.tiles.front().id);
    const HeifBox &av1C = *meta.property(item, "av1C");
    Av1Picture picture(dav1d);
    {
        std::vector<uint8_t> data;
        Av1Decoder decoder(dav1d);
        if (!ReadItemData(file, meta, item, data) || !decoder.open(int64_t(layout.tileWidth) * layout.tileHeight)
            || !decoder.decode(av1C, data, picture))
            return std::nullopt;
    }
    const Dav1dPicture &decoded = *picture;
    const int width = decoded.p.w, height = decoded.p.h;
    const Dav1dPixelLayout samples = decoded.p.layout;
    const SampleColour colour = ColourOf(parts.colour, *decoded.seq_hdr);
    const int quarterTurns = parts.quarterTurns;
    // Refuses a picture whose size differs from the canvas, a monochrome or deeper-than-12-bit
    // picture, and any transfer that needs tone mapping.
    if (width != layout.canvasWidth || height != layout.canvasHeight || samples == DAV1D_PIXEL_LAYOUT_I400
        || decoded.p.bpc > 12 || NeedsToneMapping(int(decoded.seq_hdr->trc)) || NeedsToneMapping(colour.transfer))
        return std::nullopt;
    // Turned chroma lines up with turned luma only for even sides, and 4:2:2 stays 4:2:2
    // only under a half turn.
    const bool is420 = samples == DAV1D_PIXEL_LAYOUT_I420;
    if (quarterTurns != 0 && samples != DAV1D_PIXEL_LAYOUT_I444 && (width % 2 != 0 || height % 2 != 0))
        return std::nullopt;
    if (quarterTurns % 2 != 0 && samples == DAV1D_PIXEL_LAYOUT_I422)
        return std::nullopt;

    std::vector<uint8_t> icc = BoxColourProfile(parts.colour);
    JpegJob job;
    // Fast path: 8-bit 4:2:0 in JPEG's own YCbCr goes to the encoder as planes. Unturned, dav1d's
    // buffers are used in place; turned, they are pasted into a new turned picture first.
    if (decoded.p.bpc == 8 && is420 && IsJfif(colour)) {
        Ycc420Planes planes{};
        Ycc420Picture turned;
        if (quarterTurns == 0) {
            const auto *data = reinterpret_cast<uint8_t *const *>(decoded.data);
            planes = {data[0], data[1], data[2], int(decoded.stride[0]), int(decoded.stride[1]), int(decoded.stride[1]),
                      false};
        } else {
            AllocateTurned(turned, width, height, quarterTurns, false);
            PasteTurned(decoded, width, height, 0, 0, Rotation{quarterTurns, width, height}, turned);
            // The planes now point into the turned copy, so dav1d's picture can be freed before
            // encoding.
            picture.release();
            planes = PlanesOf(turned);
        }
        // An odd number of quarter turns swaps the sides; for example 4032x3024 turned once
        // encodes as 3024x4032.
        job.width = quarterTurns % 2 != 0 ? height : width;
        job.height = quarterTurns % 2 != 0 ? width : height;
        job.rawPlanes = &planes;
        return WriteJpeg(std::move(job), quality, true, std::move(icc), parts.exif, keepExif, destination);
    }

    // 4:4:4 in JPEG's own YCbCr: its planes straight to the encoder, 4:4:4 or averaged to
    // 4:2:0 as the quality asks, rather than through RGB and back.
    if (decoded.p.bpc == 8 && samples == DAV1D_PIXEL_LAYOUT_I444 && quarterTurns == 0 && IsJfif(colour)
        && TakesPlanes444(destination, width, height)) {
        const auto *data = reinterpret_cast<uint8_t *const *>(decoded.data);
        const int chromaStride = int(decoded.stride[1]);
        const Ycc420Planes planes{data[0],      data[1],      data[2], int(decoded.stride[0]),
                                  chromaStride, chromaStride, false,   true};
        job.width = width;
        job.height = height;
        job.rawPlanes = &planes;
        return WriteJpeg(std::move(job), quality, false, std::move(icc), parts.exif, keepExif, destination);
    }

    // Every other layout or range goes through RGB rows, which must support the stream's matrix.
    if (!RgbRowsTakeMatrix(colour.matrix))
        return std::nullopt;
    // Chroma is halved horizontally unless the picture is 4:4:4, and vertically only when it is
    // 4:2:0.
    const YccPlanesOfAnyLayout planes{{static_cast<const uint8_t *>(decoded.data[0]),
                                       static_cast<const uint8_t *>(decoded.data[1]),
                                       static_cast<const uint8_t *>(decoded.data[2])},
                                      {decoded.stride[0], decoded.stride[1], decoded.stride[1]},
                                      decoded.p.bpc,
                                      samples == DAV1D_PIXEL_LAYOUT_I444 ? 0 : 1,
                                      is420 ? 1 : 0};
    AnyLayoutRgbRows rgbRows(planes, width, colour.matrix, colour.fullRange);
    job.components = 3;
    if (quarterTurns == 0) {
        job.width = width;
        job.height = height;
        job.rows = &rgbRows;
        return WriteJpeg(std::move(job), quality, is420, std::move(icc), parts.exif, keepExif, destination);
    }
    // A turned photo that is not JPEG's YCbCr: its RGB whole, read turned.
    PlaneBytes rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(rgb.data() + size_t(y) * size_t(width) * 3, rgbRows.row(y), size_t(width) * 3);
    // The RGB copy no longer needs the decoded picture, which is freed before encoding.
    picture.release();
    // The turn is expressed as an EXIF orientation that the interleaved rows apply as they are
    // read.
    InterleavedRows turnedRows(rgb.data(), width * 3, width, height, 3, 8, false, ExifOrientationFor(quarterTurns));
    job.width = turnedRows.outputWidth();
    job.height = turnedRows.outputHeight();
    job.rows = &turnedRows;
    return WriteJpeg(std::move(job), quality, is420, std::move(icc), parts.exif, keepExif, destination);
}

// A grid of equal 8-bit 4:2:0 tiles whose samples are JPEG's own YCbCr, each tile by its
// own colour description as libheif converts it, pasted turned onto the output planes.
DirectOutcome WriteGrid(const Dav1dLibrary &dav1d, std::FILE *file, const HeifMeta &meta, const TileLayout &layout,
                        const PhotoParts &parts, int quality, bool keepExif, const Destination &destination)
{
    const int canvasWidth = layout.canvasWidth, canvasHeight = layout.canvasHeight;
    const int tileWidth = layout.tileWidth, tileHeight = layout.tileHeight;
    // Refuses odd tile sides, a primary 'nclx' box that is not full-range JFIF, and an odd canvas
    // when the photo must be turned.
    if (tileWidth % 2 != 0 || tileHeight % 2 != 0
        || (parts.colour.nclx && !(parts.colour.nclx->fullRange && IsJfifMatrix(parts.colour.nclx->matrix)))
        || (parts.quarterTurns != 0 && (canvasWidth % 2 != 0 || canvasHeight % 2 != 0)))
        return std::nullopt;
    // Every tile's configuration is checked before any tile is decoded, so a grid that must be
    // refused costs no decoding.
    for (const TileLayout::Tile &tile : layout.tiles) {
        const HeifItem &item = meta.items.at(tile.id);
        const std::optional<Av1SampleFormat> format = Av1SampleFormatOf(meta.property(item, "av1C"));
        // A tile turned, mirrored or cropped on its own is libheif's to paste.
        if (!format || format->bits != 8 || format->monochrome || !format->chroma420
            || ItemQuarterTurns(meta, item) != 0)
            return std::nullopt;
    }

    Ycc420Picture picture;
    // The output is allocated once in its turned shape, and each tile is pasted into place through
    // the rotation.
    AllocateTurned(picture, canvasWidth, canvasHeight, parts.quarterTurns, false);
    const Rotation rotation{parts.quarterTurns, canvasWidth, canvasHeight};
    Av1Decoder decoder(dav1d);
    Av1Picture tilePicture(dav1d);
    std::vector<uint8_t> data;
    // The decoder's frame limit is one tile's area, since tiles are decoded one at a time.
    if (!decoder.open(int64_t(tileWidth) * tileHeight))
        return std::nullopt;
    for (const TileLayout::Tile &tile : layout.tiles) {
        const HeifItem &item = meta.items.at(tile.id);
        if (!ReadItemData(file, meta, item, data) || !decoder.decode(*meta.property(item, "av1C"), data, tilePicture))
            return std::nullopt;
        const Dav1dPicture &decoded = *tilePicture;
        // Each tile is read by its own colour box, else by its own stream, and must itself be
        // JFIF.
        const SampleColour colour = ColourOf(ReadItemColour(meta, item), *decoded.seq_hdr);
        if (decoded.p.w != tileWidth || decoded.p.h != tileHeight || decoded.p.layout != DAV1D_PIXEL_LAYOUT_I420
            || decoded.p.bpc != 8 || !IsJfif(colour) || NeedsToneMapping(colour.transfer)
            || NeedsToneMapping(int(decoded.seq_hdr->trc)))
            return std::nullopt;
        // Edge tiles are clipped to the canvas; for example a 4032-wide canvas with 512-wide tiles
        // leaves 448 columns for the tile at x 3584.
        const int width = std::min(tileWidth, canvasWidth - tile.x);
        const int height = std::min(tileHeight, canvasHeight - tile.y);
        // A tile lying wholly outside the canvas is decoded but not pasted.
        if (width > 0 && height > 0)
            PasteTurned(decoded, width, height, tile.x, tile.y, rotation, picture);
    }
    // The last tile's picture is freed before the grid is encoded.
    tilePicture.release();
    const Ycc420Planes planes = PlanesOf(picture);
    JpegJob job;
    job.width = picture.width;
    job.height = picture.height;
    job.rawPlanes = &planes;
    return WriteJpeg(std::move(job), quality, true, BoxColourProfile(parts.colour), parts.exif, keepExif, destination);
}

} // namespace

bool IsAv1Photo(const HeifMeta &meta)
{
    if (!meta.primary)
        return false;
    const auto primary = meta.items.find(*meta.primary);
    if (primary == meta.items.end())
        return false;
    if (primary->second.type == "av01")
        return true;
    // A grid counts as AV1 by its first tile's type alone.
    if (primary->second.type != "grid" || primary->second.tiles.empty())
        return false;
    const auto tile = meta.items.find(primary->second.tiles.front());
    return tile != meta.items.end() && tile->second.type == "av01";
}

DirectOutcome ConvertAv1WithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, int quality,
                                       bool keepExif, const Destination &destination)
{
    const HeifItem *primary = SoundPrimary(meta);
    // Photos with an alpha plane are refused.
    if (!layout.parsed || primary == nullptr || HasAlphaPlane(meta, *meta.primary))
        return std::nullopt;
    const int itemTurns = ItemQuarterTurns(meta, *primary);
    const ExifBlock exif = ReadBoxExif(file, meta, *meta.primary);
    // The container's turn wins; only a photo whose container says nothing about turning is
    // turned by its EXIF tag.
    const int exifTurns = QuarterTurnsFor(layout.primaryHasTransform ? 1 : exif.orientation);
    const HeifColour colour = ReadItemColour(meta, *primary);
    // Negative turn counts, and a primary colour box whose transfer needs tone mapping, are
    // refused before any data is read.
    if (itemTurns < 0 || exifTurns < 0 || (colour.nclx && NeedsToneMapping(colour.nclx->transfer)))
        return std::nullopt;
    const std::optional<TileLayout> tiles = ReadTileLayout(file, meta, *meta.primary, kMaxTiles, "av01");
    // The canvas must be non-empty and within kMaxSide per side and kMaxPixels in area.
    if (!tiles || tiles->tiles.empty() || tiles->canvasWidth <= 0 || tiles->canvasHeight <= 0
        || tiles->canvasWidth > kMaxSide || tiles->canvasHeight > kMaxSide
        || int64_t(tiles->canvasWidth) * tiles->canvasHeight > kMaxPixels)
        return std::nullopt;
    // Every tile needs a readable, non-monochrome 'av1C', which also guarantees the four header
    // bytes that decode skips.
    for (const TileLayout::Tile &tile : tiles->tiles) {
        const std::optional<Av1SampleFormat> format = Av1SampleFormatOf(meta.property(meta.items.at(tile.id), "av1C"));
        if (!format || format->monochrome)
            return std::nullopt;
    }
    // dav1d is loaded only after the cheaper checks pass; nullptr means it is not available and
    // the photo is left to another decoder.
    const Dav1dLibrary *dav1d = LoadDav1d();
    if (dav1d == nullptr)
        return std::nullopt;
    // Container and EXIF turns combine modulo 4 into one anticlockwise count.
    const PhotoParts parts{colour, exif, (itemTurns + exifTurns) & 3};
    if (primary->type == "av01")
        return WriteSingleImage(*dav1d, file, meta, *tiles, parts, quality, keepExif, destination);
    return WriteGrid(*dav1d, file, meta, *tiles, parts, quality, keepExif, destination);
}

} // namespace corvex
