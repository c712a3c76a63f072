#pragma once

// The direct decoder: a HEIF photo's HEVC tiles decoded straight into 8-bit 4:2:0 (or 4:2:2)
// planes, by whichever tile decoder the caller gives (libde265, HevcLibde265.h, or
// libavcodec, AvcodecTileDecoder.h). Implemented in HevcTiles.cpp.

#include "corvex/picture/PlaneBytes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace corvex {

struct HeifBox;
struct HeifMeta;

// An 8-bit 4:2:0 picture (4:2:2 when chroma422) with packed planes: strides width and
// (width + 1) / 2, chroma rows (height + 1) / 2 (height for 4:2:2).
struct Ycc420Picture
{
    int width = 0;
    int height = 0;
    bool chroma422 = false;
    PlaneBytes luma, blueDiff, redDiff; // every sample written by the tiles pasted on them
    // The stream's own colour description (VUI) of the first tile.
    int matrixCoefficients = 2;
    bool fullRange = false;
    int transfer = 2;

    int chromaHeight() const { return chroma422 ? height : (height + 1) / 2; }
};

// What a caller takes besides 8-bit 4:2:0 streams.
struct DirectDecodeScope
{
    bool deeperSamples = false; // 9 to 12 bits, rounded to 8 per tile
    bool chroma422 = false; // kept as 4:2:2, so only when not turned by an odd quarter turn
};

// Tells a reader on another thread how far the picture is decoded: its size once the planes
// are allocated, then how many output rows from the top are complete, so that encoding
// can follow the decoding band by band.
class DecodeProgress
{
public:
    // Decoder side.
    void started(int width, int height)
    {
        std::lock_guard lock(m_mutex);
        m_width = width;
        m_height = height;
        m_changed.notify_all();
    }
    void rowsComplete(int rows)
    {
        std::lock_guard lock(m_mutex);
        m_rows = rows;
        m_changed.notify_all();
    }
    // Called once when decoding ends, well or not.
    void finished(bool decoded)
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_failed = !decoded;
        m_changed.notify_all();
    }

    // Reader side. Waits for the picture's size; false when the decoder gave up before.
    bool waitForStart(int &width, int &height)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_width > 0 || m_ended; });
        width = m_width;
        height = m_height;
        return m_width > 0 && !m_failed;
    }
    // Waits until the top rows are complete (all rows: until the decoder has ended);
    // false when the decoding failed.
    bool waitForRows(int rows)
    {
        std::unique_lock lock(m_mutex);
        if (rows >= m_height) {
            m_changed.wait(lock, [this] { return m_ended; });
            return !m_failed;
        }
        m_changed.wait(lock, [this, rows] { return m_rows >= rows || m_ended; });
        return !m_failed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_width = 0, m_height = 0, m_rows = 0;
    bool m_ended = false, m_failed = false;
};

// Where canvas sample (x, y) lands after rotating the canvas anticlockwise by
// quarterTurns quarter turns.
struct Rotation
{
    int quarterTurns;
    int canvasWidth, canvasHeight;

    void map(int x, int y, int &outX, int &outY) const
    {
        switch (quarterTurns) {
        case 1:
            outX = y;
            outY = canvasWidth - 1 - x;
            break;
        case 2:
            outX = canvasWidth - 1 - x;
            outY = canvasHeight - 1 - y;
            break;
        case 3:
            outX = canvasHeight - 1 - y;
            outY = x;
            break;
        default:
            outX = x;
            outY = y;
            break;
        }
    }
};

// Work on each tile's samples on its decoding thread while they are in cache, before its
// rows are reported. put, when given, puts an unturned tile on the picture itself instead of
// a plain copy (the decoded planes and strides, the tile's rectangle on the picture);
// pasted, when given, is called with the rectangle of each tile copied or turned onto it.
struct TileWork
{
    std::function<void(const uint8_t *const planes[3], const int strides[3], int left, int top, int width, int height)>
        put;
    std::function<void(int left, int top, int width, int height)> pasted;
};

// Copies one decoded plane of width x height samples, whose top-left corner lies at
// (x0, y0) on the unrotated canvas, onto the rotated output plane.
void PastePlane(const uint8_t *source, int sourceStride, int width, int height, int x0, int y0,
                const Rotation &rotation, uint8_t *target, int targetStride);

// Sizes the picture for a canvas of canvasWidth x canvasHeight turned by quarterTurns, its
// luma black and its chroma neutral.
void AllocateTurned(Ycc420Picture &picture, int canvasWidth, int canvasHeight, int quarterTurns, bool chroma422);

// Pastes the top-left width x height samples of a tile's Y plane, and the chroma samples
// that cover them, at (x, y) of the unrotated canvas (x and y even) onto the picture turned
// as rotation (the luma canvas's) says.
void PasteTile(const uint8_t *const planes[3], const int strides[3], int width, int height, int x, int y,
               const Rotation &rotation, Ycc420Picture &picture);

// One decoded HEVC tile: 8-bit 4:2:0 planes (4:2:2 when chroma422, chroma rows as many as
// luma rows), valid until its decoder's next decode. A stream of more than 8 bits comes
// rounded to 8; bits says how many it had.
struct DecodedTile
{
    const uint8_t *planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
    int bits = 8;
    bool chroma422 = false;
    bool grey = false; // a 4:0:0 stream: the luma plane alone, no chroma planes
    int matrixCoefficients = 2; // the stream's VUI
    bool fullRange = false;
    int transfer = 2;
    // From a decoder made to keep deep samples, a stream of more than 8 bits comes at its
    // depth here instead (strides in samples), planes unset.
    const uint16_t *deepPlanes[3] = {nullptr, nullptr, nullptr};
    int deepStrides[3] = {0, 0, 0};
};

// Runs work on up to `threads` threads, this one among them (fewer when the system gives no
// more), and waits for them all. An exception must not leave a thread: it sets failed, as
// a failed decode would, so that the other threads stop too.
inline void RunOnThreads(int threads, std::atomic<bool> &failed, const std::function<void()> &work)
{
    const auto guarded = [&]() noexcept {
        try {
            work();
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::jthread> helpers;
    for (int helper = 1; helper < threads; ++helper) {
        try {
            helpers.emplace_back(guarded);
        } catch (const std::system_error &) {
            break; // fewer threads then
        }
    }
    guarded();
}

// An HEVC decoder for the tiles one thread decodes, one after another.
class TileDecoder
{
public:
    virtual ~TileDecoder() = default;
    // Decodes the tile coded as hvcC's parameter sets followed by data's length-prefixed
    // NAL units; false for anything but one undamaged picture of at most codedPixelLimit
    // pixels, 8-bit 4:2:0 or another layout this decoder takes (DecodedTile).
    virtual bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit,
                        DecodedTile &tile) = 0;
};
using TileDecoderFactory = std::function<std::unique_ptr<TileDecoder>()>;

// Calls unit for every NAL unit of a tile: hvcC's parameter sets, then data's
// length-prefixed units. False when either is malformed or unit returns false.
bool ForEachNalUnit(const HeifBox &hvcC, const std::vector<uint8_t> &data,
                    const std::function<bool(const uint8_t *, size_t)> &unit);

// The colour description in an HEVC stream's VUI: "unspecified" and limited range when
// it has none.
struct StreamColour
{
    int matrixCoefficients = 2;
    int transferCharacteristics = 2;
    bool fullRange = false;
};

// The colour the primary image's (first tile's) stream declares in its parameter sets,
// read before decoding; unset when they cannot be read.
std::optional<StreamColour> PeekStreamColour(const HeifMeta &meta);

// Decodes the primary image of a HEIF file straight from its HEVC data,
// tiles of a grid pasted in place and the 'irot' rotation (plus extraQuarterTurns more
// anticlockwise quarter turns, for an EXIF orientation) applied while pasting, so the
// 4:2:0 samples go to the JPEG encoder without libheif 1.15's round trip through a full
// RGB 4:4:4 canvas (36 MB for 12 MP). Covers the common phone photo: 8-bit 4:2:0 HEVC, one
// image or a grid, rotated or not, no mirroring or cropping, no more than maxPixels; and,
// within scope, the camera photo of 10 bits or 4:2:2. An alpha plane is not looked for:
// the caller sends photos with alpha to libheif.
// Returns false for anything else, and for any damage: the caller then uses libheif.
// meta is the file's item structure (ReadHeifMeta); the tile data is read from file.
// With progress, tiles are decoded top to bottom in output order and the complete rows
// are reported as they grow (finished() is left to the caller).
// Each decoding thread makes its tile decoder with newDecoder; tileWork, when given, works
// on each tile's samples there.
bool DecodeHevc420Tiles(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels, int extraQuarterTurns,
                        const TileDecoderFactory &newDecoder, Ycc420Picture &picture, DirectDecodeScope scope = {},
                        DecodeProgress *progress = nullptr, const TileWork *tileWork = nullptr);

} // namespace corvex
