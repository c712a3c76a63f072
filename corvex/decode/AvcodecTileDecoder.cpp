/*
 * Decodes HEVC tiles through libavcodec behind the TileDecoder interface, and decodes a 4:2:0
 * primary image with them. Each decode call rebuilds a start-coded stream from the hvcC box and
 * one tile's data and decodes one picture. It fills DecodedTile with pointers into that picture,
 * or into a rounded copy. Those pointers hold only until the same decoder's next decode, which
 * drops the previous frame first. Samples above 8 bits are handed over at their depth or rounded
 * through per-depth lookup tables into a buffer reused from tile to tile.
 */
#include "corvex/decode/AvcodecTileDecoder.h"

#include "corvex/container/FilePtr.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/decode/HevcAvcodecPlugin.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace corvex {
namespace {

// Sample layout of a decoded tile's pixel format; false for formats not taken here.
bool FrameLayout(int format, int &bits, bool &chroma422, bool &grey)
{
    // grey is cleared first because only GRAY8 sets it. Formats not listed, such as 4:4:4 or
    // big-endian ones, make the tile fail. The P10LE and P12LE formats store each sample in two
    // little-endian bytes.
    grey = false;
    switch (format) {
    case AV_PIX_FMT_GRAY8:
        bits = 8;
        chroma422 = false;
        grey = true;
        return true;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        bits = 8;
        chroma422 = false;
        return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        bits = 8;
        chroma422 = true;
        return true;
    case AV_PIX_FMT_YUV420P10LE:
        bits = 10;
        chroma422 = false;
        return true;
    case AV_PIX_FMT_YUV422P10LE:
        bits = 10;
        chroma422 = true;
        return true;
    case AV_PIX_FMT_YUV420P12LE:
        bits = 12;
        chroma422 = false;
        return true;
    case AV_PIX_FMT_YUV422P12LE:
        bits = 12;
        chroma422 = true;
        return true;
    default:
        return false;
    }
}

// Full-range samples of more than 8 bits to the nearest 8-bit value by their meaning (the
// range's ends stay its ends, luma 1023 to 255, chroma 512 to 128), as libheif's own
// full-range conversion to RGB and a scaling to 8 bits would give them: a lookup table for
// luma and one for chroma.
struct EightBitTables
{
    int bits = 0;
    std::vector<uint8_t> luma, chroma;

    // luma is the value times 255 over top, rounded. With 10 bits (top 1023, middle 512), 512
    // gives (261120 + 1023) / 2046 = 128 and 1023 gives 255. In chroma, 0 gives 128 - 128 = 0, 512
    // gives 128 and 1023 gives 128 + 127 = 255.
    explicit EightBitTables(int sampleBits) : bits(sampleBits)
    {
        const int top = (1 << bits) - 1, middle = 1 << (bits - 1);
        luma.resize(size_t(top) + 1);
        chroma.resize(size_t(top) + 1);
        for (int value = 0; value <= top; ++value) {
            luma[size_t(value)] = uint8_t(std::clamp((value * 510 + top) / (2 * top), 0, 255));
            const int difference = (value - middle) * 510;
            // Integer division truncates toward zero, so a negative difference rounds its
            // magnitude separately, keeping rounding symmetric about the middle.
            const int scaled = difference >= 0 ? (difference + top) / (2 * top) : -((top - difference) / (2 * top));
            chroma[size_t(value)] = uint8_t(std::clamp(128 + scaled, 0, 255));
        }
    }
};

// Tiles through libavcodec, their NAL units handed over with start codes. Tiles of more
// than 8 bits are turned to 8 bits into a tile's worth of buffer, kept for the thread's
// next tile, instead of a whole deep canvas.
class AvcodecTileDecoder : public TileDecoder
{
public:
    AvcodecTileDecoder(bool keepDeepSamples, int pictureThreads)
        : m_keepDeepSamples(keepDeepSamples), m_pictureThreads(pictureThreads)
    {}

    bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit,
                DecodedTile &tile) override
    {
        static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
        // The last tile's picture goes before the next is decoded: one picture per thread at most.
        m_frame.reset();
        m_stream.clear();
        // Each NAL unit ForEachNalUnit yields is appended after a four-byte start code, the form
        // libavcodec parses here.
        const bool built = ForEachNalUnit(hvcC, data, [this](const uint8_t *unit, size_t size) {
            m_stream.insert(m_stream.end(), std::begin(kStartCode), std::end(kStartCode));
            m_stream.insert(m_stream.end(), unit, unit + size);
            return true;
        });
        // Decoding is skipped when the stream could not be built; codedPixelLimit bounds the
        // picture libavcodec may decode.
        m_frame =
            built ? DecodeHevcPicture(m_stream.data(), m_stream.size(), codedPixelLimit, m_pictureThreads) : nullptr;
        if (!m_frame || !FrameLayout(m_frame->format, tile.bits, tile.chroma422, tile.grey))
            return false;
        tile.width = m_frame->width;
        tile.height = m_frame->height;
        // The colour fields keep libavcodec's enum numbers; full range is only AVCOL_RANGE_JPEG.
        tile.matrixCoefficients = int(m_frame->colorspace);
        tile.fullRange = m_frame->color_range == AVCOL_RANGE_JPEG;
        tile.transfer = int(m_frame->color_trc);
        // All plane pointers are nulled so that none from an earlier tile survives in the reused
        // DecodedTile.
        for (int plane = 0; plane < 3; ++plane) {
            tile.planes[plane] = nullptr;
            tile.deepPlanes[plane] = nullptr;
        }
        if (tile.bits == 8) {
            for (int plane = 0; plane < 3; ++plane) {
                tile.planes[plane] = m_frame->data[plane];
                tile.strides[plane] = m_frame->linesize[plane];
            }
            return true;
        }
        if (m_keepDeepSamples) {
            // libavcodec's planes are aligned for its own 16-bit access.
            for (int plane = 0; plane < 3; ++plane) {
                tile.deepPlanes[plane] = reinterpret_cast<const uint16_t *>(m_frame->data[plane]);
                // linesize is in bytes; halved, it is the stride in 16-bit samples.
                tile.deepStrides[plane] = m_frame->linesize[plane] / 2;
            }
            return true;
        }
        roundToEightBits(tile);
        // The rounded copy is all that is pasted.
        m_frame.reset();
        return true;
    }

private:
    void roundToEightBits(DecodedTile &tile)
    {
        // The tables are rebuilt only when the depth differs from the last tile's.
        if (!m_tables || m_tables->bits != tile.bits)
            m_tables = std::make_unique<const EightBitTables>(tile.bits);
        // Chroma width is always halved with rounding up (4:2:0 and 4:2:2), and height only for
        // 4:2:0: a 4:2:2 tile of 513 x 256 has 257 x 256 chroma.
        const int chromaWidth = (tile.width + 1) / 2;
        const int chromaHeight = tile.chroma422 ? tile.height : (tile.height + 1) / 2;
        const size_t lumaSize = size_t(tile.width) * size_t(tile.height);
        const size_t chromaSize = size_t(chromaWidth) * size_t(chromaHeight);
        // The three planes sit back to back in one buffer with no padding, so each stride equals
        // its plane's width.
        m_rounded.resize(lumaSize + 2 * chromaSize);
        uint8_t *const targets[3] = {m_rounded.data(), m_rounded.data() + lumaSize,
                                     m_rounded.data() + lumaSize + chromaSize};
        for (int plane = 0; plane < 3; ++plane) {
            const int columns = plane == 0 ? tile.width : chromaWidth;
            const int rows = plane == 0 ? tile.height : chromaHeight;
            const std::vector<uint8_t> &table = plane == 0 ? m_tables->luma : m_tables->chroma;
            const size_t top = table.size() - 1;
            uint8_t *out = targets[plane];
            for (int row = 0; row < rows; ++row) {
                const uint8_t *in = m_frame->data[plane] + ptrdiff_t(row) * m_frame->linesize[plane];
                for (int column = 0; column < columns; ++column) {
                    uint16_t value;
                    // memcpy reads the two bytes without assuming their alignment. min keeps a
                    // value above the depth's top, such as 1100 in a 10-bit tile, on the table's
                    // last entry.
                    std::memcpy(&value, in + 2 * column, 2);
                    *out++ = table[std::min(size_t(value), top)];
                }
            }
            tile.planes[plane] = targets[plane];
            tile.strides[plane] = columns;
        }
    }

    bool m_keepDeepSamples;
    int m_pictureThreads;
    std::vector<uint8_t> m_stream;
    AvFramePtr m_frame;
    std::unique_ptr<const EightBitTables> m_tables;
    std::vector<uint8_t> m_rounded;
};

} // namespace

// Rounds deep tiles to 8 bits and decodes each picture on one thread.
std::unique_ptr<TileDecoder> NewAvcodecTileDecoder()
{
    return std::make_unique<AvcodecTileDecoder>(false, 1);
}

std::unique_ptr<TileDecoder> NewDeepAvcodecTileDecoder(int pictureThreads)
{
    return std::make_unique<AvcodecTileDecoder>(true, pictureThreads);
}

bool DecodeHevc420Primary(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels, int extraQuarterTurns,
                          Ycc420Picture &picture, DirectDecodeScope scope, DecodeProgress *progress)
{
    return DecodeHevc420Tiles(file, meta, threads, maxPixels, extraQuarterTurns, NewAvcodecTileDecoder, picture, scope,
                              progress);
}

// The file is opened and its boxes read here. FilePtr closes the file when the call returns, and
// no progress is reported.
bool DecodeHevc420Primary(const char *path, int threads, int64_t maxPixels, int extraQuarterTurns,
                          Ycc420Picture &picture, DirectDecodeScope scope)
{
    const FilePtr file(std::fopen(path, "rb"));
    if (!file)
        return false;
    const HeifMeta meta = ReadHeifMeta(file.get());
    return DecodeHevc420Primary(file.get(), meta, threads, maxPixels, extraQuarterTurns, picture, scope);
}

} // namespace corvex
