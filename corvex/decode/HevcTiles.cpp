/*
 * Decodes the primary HEVC image of a HEIF file straight into packed 8-bit YCbCr planes, turning
 * each tile as it is pasted. DecodeHevc420Tiles checks the tile layout and every tile's sample
 * format, sizes the picture with AllocateTurned and orders the tiles by their first output row. It
 * then runs threads that share an atomic tile counter; each thread owns one TileDecoder, reads
 * tile data under a file mutex, decodes it and pastes it through PasteTile and PastePlane, which
 * uses TransposeBlock for quarter turns. ForEachNalUnit walks hvcC's parameter sets and then the
 * data's units, and PeekStreamColour uses it with BitReader and SpsColour to read the first SPS's
 * VUI colour before any decoding.
 */
#include "corvex/decode/HevcTiles.h"

#include "corvex/container/HeifBoxes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvex {
namespace {

// The tile limit handed to ReadTileLayout; since threads are clamped to the tile count, it also
// bounds how many threads one decode starts.
constexpr int kMaxTiles = 4096;

// Writes the 8 x 8 samples whose rows start at source, sourceStep apart, as rows
// starting at target, targetStep apart: column j of the source becomes row j.
void TransposeBlock(const uint8_t *source, ptrdiff_t sourceStep, uint8_t *target, ptrdiff_t targetStep)
{
#if defined(__SSE2__)
    // Each row's 8 samples fill the low half of a register; the high half is unused until the
    // unpacks below.
    __m128i rows[8];
    for (int i = 0; i < 8; ++i)
        rows[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + i * sourceStep));
    // Interleaving bytes, then pairs, then quads of neighbouring rows gathers each column.
    __m128i pairs[4], quads[4], columns[4];
    for (int i = 0; i < 4; ++i)
        pairs[i] = _mm_unpacklo_epi8(rows[2 * i], rows[2 * i + 1]);
    quads[0] = _mm_unpacklo_epi16(pairs[0], pairs[1]);
    quads[1] = _mm_unpackhi_epi16(pairs[0], pairs[1]);
    quads[2] = _mm_unpacklo_epi16(pairs[2], pairs[3]);
    quads[3] = _mm_unpackhi_epi16(pairs[2], pairs[3]);
    columns[0] = _mm_unpacklo_epi32(quads[0], quads[2]);
    columns[1] = _mm_unpackhi_epi32(quads[0], quads[2]);
    columns[2] = _mm_unpacklo_epi32(quads[1], quads[3]);
    columns[3] = _mm_unpackhi_epi32(quads[1], quads[3]);
    // columns[i] holds source column 2i in its low 8 bytes and column 2i + 1 in its high 8 bytes;
    // for example, columns[1] holds columns 2 and 3. So each register yields two target rows.
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(target + 2 * i * targetStep), columns[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(target + (2 * i + 1) * targetStep), _mm_srli_si128(columns[i], 8));
    }
#else
    // Scalar path with the same result when SSE2 is not available.
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            target[column * targetStep + row] = source[row * sourceStep + column];
#endif
}

} // namespace

void PastePlane(const uint8_t *source, int sourceStride, int width, int height, int x0, int y0,
                const Rotation &rotation, uint8_t *target, int targetStride)
{
    // Unturned, each source row is one contiguous copy at (x0, y0), so no stepping is needed.
    if (rotation.quarterTurns == 0) {
        for (int row = 0; row < height; ++row)
            std::memcpy(target + ptrdiff_t(y0 + row) * targetStride + x0, source + ptrdiff_t(row) * sourceStride,
                        size_t(width));
        return;
    }
    // The steps are derived by mapping the corner and its right and lower neighbours. For one
    // quarter turn on a canvas W wide, (x0, y0) maps to (y0, W-1-x0) and (x0+1, y0) maps to (y0,
    // W-2-x0), so stepRight is -targetStride and stepDown is +1. Three quarter turns give
    // +targetStride and -1, and a half turn gives -1 and -targetStride.
    int startX = 0, startY = 0, nextX = 0, nextY = 0, downX = 0, downY = 0;
    rotation.map(x0, y0, startX, startY);
    rotation.map(x0 + 1, y0, nextX, nextY);
    rotation.map(x0, y0 + 1, downX, downY);
    // Steps in the target for one sample right and one row down in the source.
    const ptrdiff_t stepRight = ptrdiff_t(nextY - startY) * targetStride + (nextX - startX);
    const ptrdiff_t stepDown = ptrdiff_t(downY - startY) * targetStride + (downX - startX);
    // origin is where the source's top-left sample lands; with a half turn that is the
    // bottom-right corner of the tile's target area, so each row is written leftwards.
    uint8_t *const origin = target + ptrdiff_t(startY) * targetStride + startX;
    if (rotation.quarterTurns == 2) {
        // A half turn reverses every row.
        for (int row = 0; row < height; ++row) {
            const uint8_t *in = source + ptrdiff_t(row) * sourceStride;
            uint8_t *out = origin + row * stepDown;
            int column = 0;
#if defined(__SSE2__)
            for (; column + 16 <= width; column += 16) {
                // Halves swapped, then the words in each half, then the bytes in each word.
                __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + column));
                run = _mm_shuffle_epi32(run, _MM_SHUFFLE(1, 0, 3, 2));
                run = _mm_shufflehi_epi16(_mm_shufflelo_epi16(run, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
                run = _mm_or_si128(_mm_slli_epi16(run, 8), _mm_srli_epi16(run, 8));
                // The reversed run starts with source sample column + 15, which belongs at
                // out[-(column + 15)], so the store begins 15 bytes before out - column.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out - column - 15), run);
            }
#endif
            // Finishes the rest of the row, at most 15 samples with SSE2 or the whole row without
            // it.
            for (; column < width; ++column)
                out[-column] = in[column];
        }
        return;
    }
    // A quarter turn makes source columns target rows, and stepDown is one byte either way:
    // 8 x 8 blocks are turned in registers and written as whole 8-byte runs, a 64 x 64
    // region at a time so that its target lines stay in the cache until they are full.
    constexpr int kBlock = 8, kRegion = 64;
    // Rounded down to whole blocks; for example, a height of 61 gives 56, and the 5 rows left over
    // are copied one sample at a time below.
    const int blockHeight = height / kBlock * kBlock;
    const int blockWidth = width / kBlock * kBlock;
    // Source rows are read in the order their samples lie in a target row.
    const ptrdiff_t rowStep = stepDown > 0 ? sourceStride : -ptrdiff_t(sourceStride);
    for (int top = 0; top < blockHeight; top += kRegion) {
        const int bottom = std::min(top + kRegion, blockHeight);
        for (int left = 0; left < blockWidth; left += kRegion) {
            const int right = std::min(left + kRegion, blockWidth);
            for (int row = top; row < bottom; row += kBlock) {
                // For the same reason a block's first row is its bottom row when stepDown is
                // negative; row + 7 maps to the leftmost byte of each target run.
                const int firstRow = stepDown > 0 ? row : row + kBlock - 1;
                for (int column = left; column < right; column += kBlock)
                    TransposeBlock(source + ptrdiff_t(firstRow) * sourceStride + column, rowStep,
                                   origin + firstRow * stepDown + column * stepRight, stepRight);
            }
        }
    }
    // The columns right of the blocks, then the rows below them.
    for (int row = 0; row < height; ++row) {
        const uint8_t *in = source + ptrdiff_t(row) * sourceStride;
        uint8_t *out = origin + row * stepDown;
        // Rows covered by blocks copy only the columns right of blockWidth, and rows below
        // blockHeight copy every column. With a 61 x 61 tile, rows 0 to 55 copy columns 56 to 60,
        // and rows 56 to 60 copy all 61.
        for (int column = row < blockHeight ? blockWidth : 0; column < width; ++column)
            out[column * stepRight] = in[column];
    }
}

// The plane sizes are set here; sample values are left to the tiles pasted afterwards.
void AllocateTurned(Ycc420Picture &picture, int canvasWidth, int canvasHeight, int quarterTurns, bool chroma422)
{
    // An odd number of quarter turns swaps width and height; for example, a 4032 x 3024 canvas
    // turned once becomes 3024 x 4032.
    const bool swapsSides = quarterTurns % 2 != 0;
    picture.width = swapsSides ? canvasHeight : canvasWidth;
    picture.height = swapsSides ? canvasWidth : canvasHeight;
    picture.chroma422 = chroma422;
    // Chroma rows are (width + 1) / 2 samples, so an odd width of 4033 gives 2017, and
    // chromaHeight() keeps every row for 4:2:2.
    const size_t chromaSize = size_t((picture.width + 1) / 2) * size_t(picture.chromaHeight());
    // Not cleared: the tiles cover the canvas, and a tile that fails fails the picture.
    picture.luma.resize(size_t(picture.width) * size_t(picture.height));
    picture.blueDiff.resize(chromaSize);
    picture.redDiff.resize(chromaSize);
}

void PasteTile(const uint8_t *const planes[3], const int strides[3], int width, int height, int x, int y,
               const Rotation &rotation, Ycc420Picture &picture)
{
    PastePlane(planes[0], strides[0], width, height, x, y, rotation, picture.luma.data(), picture.width);
    // Tiles start on even samples, so their chroma starts on whole chroma samples.
    const bool chroma422 = picture.chroma422;
    // Chroma is turned on its own, smaller canvas: for 4:2:0, a 4032 x 3024 luma canvas gives a
    // 2016 x 1512 chroma canvas, and 4:2:2 keeps the full height.
    const Rotation chromaRotation{rotation.quarterTurns, (rotation.canvasWidth + 1) / 2,
                                  chroma422 ? rotation.canvasHeight : (rotation.canvasHeight + 1) / 2};
    // Rounded up so that a tile clipped to an odd width, such as 511, still pastes the 256 chroma
    // columns covering its last luma column.
    const int chromaWidth = (width + 1) / 2, chromaHeight = chroma422 ? height : (height + 1) / 2;
    const int chromaX = x / 2, chromaY = chroma422 ? y : y / 2;
    const int targetStride = (picture.width + 1) / 2;
    PastePlane(planes[1], strides[1], chromaWidth, chromaHeight, chromaX, chromaY, chromaRotation,
               picture.blueDiff.data(), targetStride);
    PastePlane(planes[2], strides[2], chromaWidth, chromaHeight, chromaX, chromaY, chromaRotation,
               picture.redDiff.data(), targetStride);
}

// hvcC is read as a decoder configuration record: a fixed 21-byte header, a byte whose low two
// bits give the length size, then arrays of 16-bit-length parameter sets.
bool ForEachNalUnit(const HeifBox &hvcC, const std::vector<uint8_t> &data,
                    const std::function<bool(const uint8_t *, size_t)> &unit)
{
    ByteReader config(hvcC.payload, hvcC.size);
    config.bytes(21);
    // For example, a byte ending in binary 11 gives 4-byte length prefixes in data.
    const size_t lengthSize = (config.u8() & 3) + 1;
    const uint32_t arrays = config.u8();
    for (uint32_t array = 0; array < arrays && !config.failed(); ++array) {
        // The array's type byte is skipped; every unit is passed on whatever its type.
        config.u8();
        const uint32_t count = config.u16();
        for (uint32_t nal = 0; nal < count && !config.failed(); ++nal) {
            const uint32_t length = config.u16();
            const uint8_t *bytes = config.bytes(length);
            // A zero-length unit or a length running past the record ends the walk with false, as
            // does a callback returning false.
            if (bytes == nullptr || length == 0 || !unit(bytes, length))
                return false;
        }
    }
    // A record cut short in its header or array counts is rejected before any data unit is
    // visited.
    if (config.failed())
        return false;
    ByteReader units(data.data(), data.size());
    // Units must fill data exactly; trailing bytes too few for a unit fail at the bytes() check.
    while (units.left() > 0) {
        const uint64_t length = units.read(lengthSize);
        const uint8_t *bytes = units.bytes(size_t(length));
        if (bytes == nullptr || length == 0 || !unit(bytes, size_t(length)))
            return false;
    }
    return true;
}

bool DecodeHevc420Tiles(std::FILE *file, const HeifMeta &meta, int threads, int64_t maxPixels, int extraQuarterTurns,
                        const TileDecoderFactory &newDecoder, Ycc420Picture &picture, DirectDecodeScope scope,
                        DecodeProgress *progress, const TileWork *tileWork)
{
    const HeifItem *const primaryItem = SoundPrimary(meta);
    if (primaryItem == nullptr)
        return false;
    const HeifItem &primary = *primaryItem;

    const int itemQuarterTurns = ItemQuarterTurns(meta, primary);
    if (itemQuarterTurns < 0)
        return false;
    // Turns add modulo 4; for example, 3 extra turns plus 2 from the item give 1.
    const int quarterTurns = (extraQuarterTurns + itemQuarterTurns) & 3;
    const std::optional<TileLayout> layout = ReadTileLayout(file, meta, *meta.primary, kMaxTiles);
    if (!layout)
        return false;
    const std::vector<TileLayout::Tile> &tiles = layout->tiles;
    const int canvasWidth = layout->canvasWidth, canvasHeight = layout->canvasHeight;
    const int tileWidth = layout->tileWidth, tileHeight = layout->tileHeight; // every tile decodes to exactly this size
    // Tiles on even positions keep whole chroma samples.
    if (tiles.size() > 1 && (tileWidth % 2 || tileHeight % 2))
        return false;
    // Rotated chroma lines up with rotated luma only when both sides are even.
    if (canvasWidth <= 0 || canvasHeight <= 0 || int64_t(canvasWidth) * canvasHeight > maxPixels
        || (quarterTurns != 0 && (canvasWidth % 2 || canvasHeight % 2)))
        return false;
    // Every tile of one chroma format (1 is 4:2:0, 2 is 4:2:2) and one bit depth, 8 unless
    // deeper samples are in scope.
    int chromaFormat = 0, depthAbove8 = -1;
    // Each tile's own hvcC is checked, so a grid that mixes formats or depths is rejected here
    // rather than during decoding.
    for (const TileLayout::Tile &tile : tiles) {
        const std::optional<HevcSampleFormat> samples =
            HevcSampleFormatOf(meta.property(meta.items.at(tile.id), "hvcC"));
        if (!samples)
            return false;
        const int format = samples->chromaFormat;
        // Depth above 8 bits: 10-bit samples give 2, and deeperSamples allows up to 4, that is, 12
        // bits.
        const int lumaDepth = samples->lumaBits - 8;
        if ((format != 1 && !(format == 2 && scope.chroma422)) || samples->chromaBits != samples->lumaBits
            || lumaDepth > (scope.deeperSamples ? 4 : 0) || (chromaFormat != 0 && format != chromaFormat)
            || (depthAbove8 >= 0 && lumaDepth != depthAbove8))
            return false;
        chromaFormat = format;
        depthAbove8 = lumaDepth;
    }
    // An odd quarter turn would make 4:2:2 into 4:4:0.
    const bool chroma422 = chromaFormat == 2;
    // 4:2:2 keeps full-height chroma, so only unturned or half-turned pictures are accepted.
    if (chroma422 && quarterTurns % 2 != 0)
        return false;

    const Rotation rotation{quarterTurns, canvasWidth, canvasHeight};
    AllocateTurned(picture, canvasWidth, canvasHeight, quarterTurns, chroma422);

    // Each tile's first output row; tiles are taken in that order, so that the rows above
    // every tile still being decoded are complete.
    std::vector<int> tileTop(tiles.size());
    std::vector<size_t> order(tiles.size());
    for (size_t index = 0; index < tiles.size(); ++index) {
        // The last canvas sample the tile covers, clipped at the canvas edges.
        const int lastX = std::min(tiles[index].x + tileWidth, canvasWidth) - 1;
        const int lastY = std::min(tiles[index].y + tileHeight, canvasHeight) - 1;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        rotation.map(tiles[index].x, tiles[index].y, x0, y0);
        // The max keeps the far corner from falling before the near one when a tile starts beyond
        // the canvas.
        rotation.map(std::max(lastX, tiles[index].x), std::max(lastY, tiles[index].y), x1, y1);
        // The output top is the smaller mapped y. With one quarter turn on a 4096-wide canvas, a
        // tile at x = 3584 maps to rows 511 and 0, so its top is 0; tiles on the canvas's right
        // come first.
        tileTop[index] = std::min(y0, y1);
        order[index] = index;
    }
    // The stable sort keeps grid order among tiles that share a top row.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tileTop[a] < tileTop[b]; });
    std::vector<bool> tileDone(tiles.size(), false);
    size_t firstUndone = 0; // in order
    std::mutex doneMutex;
    // Reports the top of the first unfinished tile in output order as the count of complete rows,
    // or the full height once all are done. With tiles A and B at top 0 and C at top 512,
    // finishing B first reports nothing; finishing A then reports 512.
    const auto markDone = [&](size_t index) {
        if (progress == nullptr)
            return;
        std::lock_guard lock(doneMutex);
        tileDone[index] = true;
        const size_t before = firstUndone;
        while (firstUndone < order.size() && tileDone[order[firstUndone]])
            ++firstUndone;
        if (firstUndone != before)
            progress->rowsComplete(firstUndone < order.size() ? tileTop[order[firstUndone]] : picture.height);
    };
    if (progress != nullptr)
        progress->started(picture.width, picture.height);

    // The coded picture may exceed the tile by its conformance window (up to a coding block).
    const int64_t codedPixelLimit = int64_t(tileWidth + 64) * (tileHeight + 64);
    std::atomic<size_t> nextTile{0};
    std::atomic<bool> failed{false};
    // Still -1 after decoding means the colour of tile 0 was never recorded.
    std::atomic<int> matrix{-1};
    std::atomic<bool> fullRange{false};
    std::atomic<int> transfer{2};
    std::mutex fileMutex;
    // Each thread makes its own decoder and reuses data and frame across its tiles; a frame's
    // planes stay valid only until that decoder's next decode.
    const auto decodeTiles = [&] {
        const std::unique_ptr<TileDecoder> decoder = newDecoder();
        if (!decoder) {
            failed = true;
            return;
        }
        std::vector<uint8_t> data;
        DecodedTile frame;
        // The shared counter hands each position in order to exactly one thread, so tiles start
        // roughly top to bottom; any failure stops the other threads at their next claim.
        for (size_t next = nextTile++; next < tiles.size() && !failed; next = nextTile++) {
            const size_t index = order[next];
            const TileLayout::Tile &tile = tiles[index];
            const HeifItem &item = meta.items.at(tile.id);
            {
                // All threads read through one FILE, so reads are serialized.
                std::lock_guard lock(fileMutex);
                if (!ReadItemData(file, meta, item, data)) {
                    failed = true;
                    return;
                }
            }
            // The decoded frame must match the format checked from hvcC and the layout's exact
            // tile size.
            if (!decoder->decode(*meta.property(item, "hvcC"), data, codedPixelLimit, frame) || frame.grey
                || frame.bits != 8 + depthAbove8 || frame.chroma422 != chroma422 || frame.width != tileWidth
                || frame.height != tileHeight) {
                failed = true;
                return;
            }
            // The colour comes from the layout's first tile, whichever thread decodes it.
            if (index == 0) {
                matrix = frame.matrixCoefficients;
                fullRange = frame.fullRange;
                transfer = frame.transfer;
            }
            // Edge tiles are clipped; for example, a 512-wide tile at x = 3584 on a 4000-wide
            // canvas pastes 416 columns.
            const int width = std::min(frame.width, canvasWidth - tile.x);
            const int height = std::min(frame.height, canvasHeight - tile.y);
            // A tile lying wholly off the canvas pastes nothing but still counts as done, so
            // progress can move past it.
            if (width <= 0 || height <= 0) {
                markDone(index);
                continue;
            }
            // put replaces the copy only for unturned pictures; a turned picture is always pasted
            // here.
            if (tileWork != nullptr && tileWork->put && rotation.quarterTurns == 0) {
                tileWork->put(frame.planes, frame.strides, tile.x, tile.y, width, height);
            } else {
                PasteTile(frame.planes, frame.strides, width, height, tile.x, tile.y, rotation, picture);
                if (tileWork != nullptr && tileWork->pasted) {
                    // The tile's rectangle in output coordinates, taken from the mapped opposite
                    // corners.
                    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                    rotation.map(tile.x, tile.y, x0, y0);
                    rotation.map(tile.x + width - 1, tile.y + height - 1, x1, y1);
                    tileWork->pasted(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1);
                }
            }
            markDone(index);
        }
    };
    // Out of memory on any thread is just a failed decode here.
    RunOnThreads(std::clamp(threads, 1, int(tiles.size())), failed, decodeTiles);
    if (failed || matrix < 0)
        return false;
    picture.matrixCoefficients = matrix;
    picture.fullRange = fullRange;
    picture.transfer = transfer;
    return true;
}

} // namespace corvex

namespace corvex {
namespace {

// Reads an RBSP bit by bit (emulation prevention bytes already taken out); any read past
// the end marks it failed.
class BitReader
{
public:
    explicit BitReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    uint32_t bits(int count)
    {
        uint32_t value = 0;
        for (int index = 0; index < count; ++index) {
            if (m_position >= m_bytes.size() * 8) {
                m_failed = true;
                return 0;
            }
            // Bits are taken most significant first within each byte.
            value = value << 1 | ((m_bytes[m_position / 8] >> (7 - m_position % 8)) & 1u);
            ++m_position;
        }
        return value;
    }
    bool flag() { return bits(1) != 0; }
    // Unsigned Exp-Golomb: counts leading zero bits, then adds 2^zeros - 1 to the next zeros bits.
    // For example, 00101 has 2 zeros, then 01, giving 3 + 1 = 4.
    uint32_t expGolomb()
    {
        int zeros = 0;
        while (!m_failed && !flag()) {
            // More than 31 zeros would shift a 32-bit value too far, so it counts as damage.
            if (++zeros > 31) {
                m_failed = true;
                return 0;
            }
        }
        // Reads past the end return 0 from bits() and set the failed flag, which the caller checks
        // once at the end.
        return zeros == 0 ? 0 : (1u << zeros) - 1 + bits(zeros);
    }
    void skipExpGolomb(int count)
    {
        for (int index = 0; index < count; ++index)
            expGolomb();
    }
    bool failed() const { return m_failed; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_failed = false;
};

// The VUI colour of an SPS NAL unit (H.265 7.3.2.2, E.2.1); unset for the uncommon
// syntax this does not follow: scaling lists, more than one short-term reference set.
std::optional<StreamColour> SpsColour(const uint8_t *unit, size_t size)
{
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size);
    // The 2-byte NAL header is skipped, and a 3 following two zero bytes of the payload is dropped
    // as emulation prevention.
    for (size_t index = 2; index < size; ++index) {
        if (index >= 4 && unit[index] == 3 && unit[index - 1] == 0 && unit[index - 2] == 0)
            continue;
        rbsp.push_back(unit[index]);
    }
    BitReader sps(std::move(rbsp));
    sps.bits(4);
    // This field counts sub-layers minus one, so the ordering loop below reads subLayers + 1
    // entries.
    const int subLayers = int(sps.bits(3));
    sps.bits(1);
    sps.bits(96); // general profile, tier and level
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int layer = 0; layer < subLayers; ++layer) {
        profilePresent[layer] = sps.flag();
        levelPresent[layer] = sps.flag();
    }
    // Padding to 8 two-bit entries when any sub-layer is present.
    if (subLayers > 0)
        sps.bits(2 * (8 - subLayers));
    for (int layer = 0; layer < subLayers; ++layer) {
        if (profilePresent[layer])
            sps.bits(88);
        if (levelPresent[layer])
            sps.bits(8);
    }
    sps.skipExpGolomb(1);
    // Chroma format 3 carries an extra separate-colour-plane flag.
    if (sps.expGolomb() == 3)
        sps.bits(1);
    sps.skipExpGolomb(2);
    if (sps.flag())
        sps.skipExpGolomb(4);
    sps.skipExpGolomb(2);
    const uint32_t pocBits = sps.expGolomb() + 4;
    const bool orderingForAll = sps.flag();
    // Three values per listed sub-layer, or one set when the ordering information is shared.
    sps.skipExpGolomb(3 * (orderingForAll ? subLayers + 1 : 1));
    sps.skipExpGolomb(6);
    // The second flag is read only when the first is set, as the syntax requires.
    if (sps.flag() && sps.flag())
        return std::nullopt; // scaling list data
    sps.bits(2);
    // PCM parameters: two 4-bit depths, two Exp-Golomb sizes and one flag.
    if (sps.flag()) {
        sps.bits(8);
        sps.skipExpGolomb(2);
        sps.bits(1);
    }
    const uint32_t shortTermSets = sps.expGolomb();
    if (shortTermSets > 1)
        return std::nullopt;
    // Only one short-term set is allowed, so it cannot be predicted from an earlier set and lists
    // plain deltas and flags.
    if (shortTermSets == 1) {
        const uint32_t negative = sps.expGolomb(), positive = sps.expGolomb();
        if (negative > 16 || positive > 16)
            return std::nullopt;
        for (uint32_t picture = 0; picture < negative + positive; ++picture) {
            sps.expGolomb();
            sps.bits(1);
        }
    }
    if (sps.flag()) {
        const uint32_t longTerm = sps.expGolomb();
        // Caps the loop and the width of each entry so that bits() is never asked for more than 17
        // bits here.
        if (longTerm > 32 || pocBits > 16)
            return std::nullopt;
        for (uint32_t picture = 0; picture < longTerm; ++picture)
            sps.bits(int(pocBits) + 1);
    }
    sps.bits(2);
    StreamColour colour;
    if (sps.flag()) {
        // An aspect ratio code of 255 adds explicit 16-bit width and height.
        if (sps.flag() && sps.bits(8) == 255)
            sps.bits(32);
        if (sps.flag())
            sps.bits(1);
        if (sps.flag()) {
            sps.bits(3);
            // The video format's 3 bits are skipped; the range flag always comes next, and the
            // colour description comes after it only when flagged.
            colour.fullRange = sps.flag();
            if (sps.flag()) {
                sps.bits(8);
                colour.transferCharacteristics = int(sps.bits(8));
                colour.matrixCoefficients = int(sps.bits(8));
            }
        }
    }
    if (sps.failed())
        return std::nullopt;
    return colour;
}

} // namespace

// Reads only parameter sets, without decoding, so the colour is known before any tile is decoded.
std::optional<StreamColour> PeekStreamColour(const HeifMeta &meta)
{
    if (!meta.primary)
        return std::nullopt;
    const auto primary = meta.items.find(*meta.primary);
    if (primary == meta.items.end())
        return std::nullopt;
    const HeifItem *first = &primary->second;
    // For a grid, the first listed tile stands for the whole image.
    if (first->type == "grid" && !first->tiles.empty()) {
        const auto tile = meta.items.find(first->tiles.front());
        if (tile == meta.items.end())
            return std::nullopt;
        first = &tile->second;
    }
    const HeifBox *hvcC = first->type == "hvc1" ? meta.property(*first, "hvcC") : nullptr;
    if (hvcC == nullptr)
        return std::nullopt;
    std::optional<StreamColour> colour;
    // Empty data limits the walk to hvcC's parameter sets. The walk's own result is not used, so a
    // colour found before a malformed entry still counts.
    ForEachNalUnit(*hvcC, {}, [&colour](const uint8_t *unit, size_t size) {
        // NAL type 33 is an SPS, found in bits 1 to 6 of the first header byte; only the first SPS
        // is read.
        if (!colour && size > 2 && ((unit[0] >> 1) & 0x3f) == 33)
            colour = SpsColour(unit, size);
        return true;
    });
    return colour;
}

} // namespace corvex
