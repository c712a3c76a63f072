/*
 * Provides the libavcodec route for decoding the primary HEIF image as 8-bit 4:2:0.
 * AvcodecTileDecoder turns each tile's NAL units into a start-code stream, decodes it with
 * DecodeHevcPicture and exposes the frame's planes in a DecodedTile. DecodeHevc420Primary hands
 * DecodeHevc420Tiles a factory for such decoders; the path overload opens the file and reads its
 * item structure first.
 */
#include "corvex/HevcDirect.h"

#include "corvex/HeifBoxes.h"
#include "corvex/HevcAvcodecPlugin.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdio>
#include <memory>

namespace corvex {
namespace {

struct FileClose
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Tiles through libavcodec, their NAL units handed over with start codes.
class AvcodecTileDecoder : public TileDecoder
{
public:
    bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit, DecodedTile &tile) override
    {
        static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
        // The last tile's picture goes before the next is decoded: one picture per thread at most.
        m_frame.reset();
        // clear keeps the buffer's capacity, so tiles of similar size reuse one allocation.
        m_stream.clear();
        const bool built = ForEachNalUnit(hvcC, data, [this](const uint8_t *unit, size_t size) {
            m_stream.insert(m_stream.end(), std::begin(kStartCode), std::end(kStartCode));
            m_stream.insert(m_stream.end(), unit, unit + size);
            return true;
        });
        m_frame = built ? DecodeHevcPicture(m_stream.data(), m_stream.size(), codedPixelLimit) : nullptr;
        // Only 8-bit planar 4:2:0 frames, limited or full range, are accepted; any other format
        // returns false.
        if (!m_frame || (m_frame->format != AV_PIX_FMT_YUV420P && m_frame->format != AV_PIX_FMT_YUVJ420P))
            return false;
        for (int plane = 0; plane < 3; ++plane) {
            // The planes point into m_frame, which this object keeps until the next decode or its
            // own destruction, so the tile must be read before then.
            tile.planes[plane] = m_frame->data[plane];
            tile.strides[plane] = m_frame->linesize[plane];
        }
        tile.width = m_frame->width;
        tile.height = m_frame->height;
        tile.matrixCoefficients = int(m_frame->colorspace);
        tile.fullRange = m_frame->color_range == AVCOL_RANGE_JPEG;
        return true;
    }

private:
    std::vector<uint8_t> m_stream;
    AvFramePtr m_frame;
};

} // namespace

bool DecodeHevc420Primary(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels,
                          int extraQuarterTurns, Ycc420Picture &picture, DecodeProgress *progress)
{
    return DecodeHevc420Tiles(file, meta, threads, maxPixels, extraQuarterTurns,
                              [] { return std::make_unique<AvcodecTileDecoder>(); }, picture, progress);
}

bool DecodeHevc420Primary(const char *path, int threads, int64_t maxPixels, int extraQuarterTurns,
                          Ycc420Picture &picture)
{
    // FilePtr closes the file on every return, after the decode has finished reading it.
    const FilePtr file(std::fopen(path, "rb"));
    if (!file)
        return false;
    const HeifMeta meta = ReadHeifMeta(file.get());
    return DecodeHevc420Primary(file.get(), meta, threads, maxPixels, extraQuarterTurns, picture);
}

} // namespace corvex
