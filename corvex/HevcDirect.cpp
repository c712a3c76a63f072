#include "corvex/HevcDirect.h"

#include "corvex/HevcAvcodecPlugin.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace corvex {
namespace {

constexpr uint64_t kMaxMetaSize = 16u << 20;
constexpr uint64_t kMaxTileDataSize = 64u << 20;
constexpr int kMaxTiles = 4096;
constexpr int kMaxTileSide = 1 << 16;

struct FileClose
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Reads big-endian fields and remembers whether it ran out of data.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint64_t read(size_t bytes)
    {
        if (bytes > 8 || m_size - m_pos < bytes) {
            m_failed = true;
            m_pos = m_size;
            return 0;
        }
        uint64_t value = 0;
        for (size_t index = 0; index < bytes; ++index)
            value = value << 8 | m_data[m_pos++];
        return value;
    }
    uint32_t u8() { return uint32_t(read(1)); }
    uint32_t u16() { return uint32_t(read(2)); }
    uint32_t u32() { return uint32_t(read(4)); }
    const uint8_t *bytes(size_t count)
    {
        if (m_size - m_pos < count) {
            m_failed = true;
            m_pos = m_size;
            return nullptr;
        }
        const uint8_t *start = m_data + m_pos;
        m_pos += count;
        return start;
    }
    bool failed() const { return m_failed; }
    size_t left() const { return m_size - m_pos; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

struct Box
{
    std::string_view type;
    const uint8_t *payload;
    size_t size;
};

// The boxes packed in [data, data + size), up to the first malformed header.
std::vector<Box> ChildBoxes(const uint8_t *data, size_t size)
{
    std::vector<Box> boxes;
    Reader reader(data, size);
    while (reader.left() >= 8) {
        const uint8_t *start = data + (size - reader.left());
        uint64_t boxSize = reader.u32();
        const std::string_view type(reinterpret_cast<const char *>(reader.bytes(4)), 4);
        uint64_t header = 8;
        if (boxSize == 1) {
            boxSize = reader.read(8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = reader.left() + 8;
        }
        if (reader.failed() || boxSize < header || boxSize - header > reader.left())
            break;
        boxes.push_back({type, start + header, size_t(boxSize - header)});
        reader.bytes(size_t(boxSize - header));
    }
    return boxes;
}

struct Extent
{
    uint64_t offset;
    uint64_t length;
};

struct Item
{
    std::string_view type;
    int constructionMethod = 0;
    std::vector<Extent> extents;
    std::vector<uint32_t> tiles; // 'dimg' references, in order
    std::vector<uint32_t> properties; // indices into ipco, from 1
};

struct Meta
{
    uint32_t primary = 0;
    std::map<uint32_t, Item> items;
    std::vector<Box> properties;
    const uint8_t *idat = nullptr;
    size_t idatSize = 0;
};

std::vector<uint8_t> ReadMetaPayload(std::FILE *file)
{
    for (;;) {
        uint8_t header[16];
        if (std::fread(header, 1, 8, file) != 8)
            return {};
        uint64_t boxSize = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 | uint64_t(header[2]) << 8 | header[3];
        uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (std::fread(header + 8, 1, 8, file) != 8)
                return {};
            boxSize = 0;
            for (int index = 8; index < 16; ++index)
                boxSize = boxSize << 8 | header[index];
            headerSize = 16;
        }
        if (boxSize < headerSize)
            return {};
        const uint64_t payloadSize = boxSize - headerSize;
        if (std::memcmp(header + 4, "meta", 4) == 0) {
            if (payloadSize > kMaxMetaSize)
                return {};
            std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
            if (std::fread(payload.data(), 1, payload.size(), file) != payload.size())
                return {};
            return payload;
        }
        if (payloadSize > uint64_t(INT64_MAX) || fseeko(file, off_t(payloadSize), SEEK_CUR) != 0)
            return {};
    }
}

bool ParseIloc(const Box &box, Meta &meta)
{
    Reader reader(box.payload, box.size);
    const uint32_t version = reader.u8();
    reader.read(3);
    const uint32_t sizes = reader.u16();
    const size_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseOffsetSize = (sizes >> 4) & 15;
    const size_t indexSize = version >= 1 ? sizes & 15 : 0;
    if (version > 2)
        return false;
    const uint32_t count = version < 2 ? reader.u16() : reader.u32();
    for (uint32_t entry = 0; entry < count && !reader.failed(); ++entry) {
        const uint32_t id = version < 2 ? reader.u16() : reader.u32();
        Item &item = meta.items[id];
        if (version >= 1)
            item.constructionMethod = int(reader.u16() & 15);
        reader.u16(); // data reference index
        const uint64_t base = reader.read(baseOffsetSize);
        const uint32_t extents = reader.u16();
        for (uint32_t extent = 0; extent < extents && !reader.failed(); ++extent) {
            reader.read(indexSize);
            const uint64_t offset = reader.read(offsetSize);
            const uint64_t length = reader.read(lengthSize);
            item.extents.push_back({base + offset, length});
        }
    }
    return !reader.failed();
}

bool ParseMeta(const std::vector<uint8_t> &payload, Meta &meta)
{
    if (payload.size() < 4)
        return false;
    std::optional<Box> ipma;
    const std::vector<Box> children = ChildBoxes(payload.data() + 4, payload.size() - 4);
    std::vector<Box> ipcoChildren;
    for (const Box &box : children) {
        Reader reader(box.payload, box.size);
        if (box.type == "pitm") {
            const uint32_t version = reader.u8();
            reader.read(3);
            meta.primary = version == 0 ? reader.u16() : reader.u32();
        } else if (box.type == "iinf") {
            const uint32_t version = reader.u8();
            reader.read(3);
            reader.read(version == 0 ? 2 : 4);
            const size_t start = box.size - reader.left();
            for (const Box &infe : ChildBoxes(box.payload + start, box.size - start)) {
                Reader entry(infe.payload, infe.size);
                const uint32_t infeVersion = entry.u8();
                entry.read(3);
                if (infeVersion < 2)
                    continue;
                const uint32_t id = infeVersion == 2 ? entry.u16() : entry.u32();
                entry.u16(); // protection index
                const uint8_t *type = entry.bytes(4);
                if (type)
                    meta.items[id].type = std::string_view(reinterpret_cast<const char *>(type), 4);
            }
        } else if (box.type == "iloc") {
            if (!ParseIloc(box, meta))
                return false;
        } else if (box.type == "iref") {
            const uint32_t version = reader.u8();
            reader.read(3);
            const size_t idSize = version == 0 ? 2 : 4;
            const size_t start = box.size - reader.left();
            for (const Box &reference : ChildBoxes(box.payload + start, box.size - start)) {
                if (reference.type != "dimg")
                    continue;
                Reader refs(reference.payload, reference.size);
                const uint32_t from = uint32_t(refs.read(idSize));
                const uint32_t count = refs.u16();
                std::vector<uint32_t> to;
                for (uint32_t index = 0; index < count && !refs.failed(); ++index)
                    to.push_back(uint32_t(refs.read(idSize)));
                if (refs.failed())
                    return false;
                meta.items[from].tiles = std::move(to);
            }
        } else if (box.type == "iprp") {
            for (const Box &child : ChildBoxes(box.payload, box.size)) {
                if (child.type == "ipco")
                    meta.properties = ChildBoxes(child.payload, child.size);
                else if (child.type == "ipma" && !ipma)
                    ipma = child;
            }
        } else if (box.type == "idat") {
            meta.idat = box.payload;
            meta.idatSize = box.size;
        }
    }
    if (!ipma || meta.primary == 0)
        return false;
    Reader reader(ipma->payload, ipma->size);
    const uint32_t version = reader.u8();
    const bool wide = (reader.read(3) & 1) != 0;
    const uint32_t entries = reader.u32();
    for (uint32_t entry = 0; entry < entries && !reader.failed(); ++entry) {
        const uint32_t id = version < 1 ? reader.u16() : reader.u32();
        const uint32_t associations = reader.u8();
        Item &item = meta.items[id];
        for (uint32_t index = 0; index < associations && !reader.failed(); ++index) {
            const uint32_t property = wide ? reader.u16() & 0x7fff : reader.u8() & 0x7f;
            if (property > 0)
                item.properties.push_back(property);
        }
    }
    return !reader.failed();
}

const Box *Property(const Meta &meta, const Item &item, std::string_view type)
{
    for (uint32_t index : item.properties) {
        if (index <= meta.properties.size() && meta.properties[index - 1].type == type)
            return &meta.properties[index - 1];
    }
    return nullptr;
}

bool ReadItemData(std::FILE *file, const Meta &meta, const Item &item, std::vector<uint8_t> &data)
{
    data.clear();
    for (const Extent &extent : item.extents) {
        if (extent.length == 0 || extent.length > kMaxTileDataSize - data.size())
            return false;
        const size_t start = data.size();
        data.resize(start + size_t(extent.length));
        if (item.constructionMethod == 1) {
            if (meta.idat == nullptr || extent.offset > meta.idatSize || extent.length > meta.idatSize - extent.offset)
                return false;
            std::memcpy(data.data() + start, meta.idat + extent.offset, size_t(extent.length));
        } else if (item.constructionMethod == 0) {
            if (extent.offset > uint64_t(INT64_MAX) || fseeko(file, off_t(extent.offset), SEEK_SET) != 0
                || std::fread(data.data() + start, 1, size_t(extent.length), file) != size_t(extent.length))
                return false;
        } else {
            return false;
        }
    }
    return !data.empty();
}

// Appends the hvcC parameter sets and the length-prefixed image data as start-code NAL units.
bool BuildAnnexB(const Box &hvcC, const std::vector<uint8_t> &data, std::vector<uint8_t> &stream)
{
    static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
    stream.clear();
    Reader config(hvcC.payload, hvcC.size);
    config.bytes(21);
    const size_t lengthSize = (config.u8() & 3) + 1;
    const uint32_t arrays = config.u8();
    for (uint32_t array = 0; array < arrays && !config.failed(); ++array) {
        config.u8();
        const uint32_t count = config.u16();
        for (uint32_t nal = 0; nal < count && !config.failed(); ++nal) {
            const uint32_t length = config.u16();
            const uint8_t *bytes = config.bytes(length);
            if (bytes == nullptr || length == 0)
                return false;
            stream.insert(stream.end(), std::begin(kStartCode), std::end(kStartCode));
            stream.insert(stream.end(), bytes, bytes + length);
        }
    }
    if (config.failed())
        return false;
    Reader units(data.data(), data.size());
    while (units.left() > 0) {
        const uint64_t length = units.read(lengthSize);
        const uint8_t *bytes = units.bytes(size_t(length));
        if (bytes == nullptr || length == 0)
            return false;
        stream.insert(stream.end(), std::begin(kStartCode), std::end(kStartCode));
        stream.insert(stream.end(), bytes, bytes + length);
    }
    return true;
}

struct Tile
{
    uint32_t id;
    int x, y; // top-left corner on the unrotated canvas (column and row until sizes are checked)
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
        case 1: outX = y; outY = canvasWidth - 1 - x; break;
        case 2: outX = canvasWidth - 1 - x; outY = canvasHeight - 1 - y; break;
        case 3: outX = canvasHeight - 1 - y; outY = x; break;
        default: outX = x; outY = y; break;
        }
    }
};

// Copies the visible part of one decoded plane onto the rotated output plane.
void PastePlane(const uint8_t *source, int sourceStride, int width, int height, int x0, int y0,
                const Rotation &rotation, uint8_t *target, int targetStride)
{
    if (rotation.quarterTurns == 0) {
        for (int row = 0; row < height; ++row)
            std::memcpy(target + ptrdiff_t(y0 + row) * targetStride + x0, source + ptrdiff_t(row) * sourceStride,
                        size_t(width));
        return;
    }
    int startX = 0, startY = 0, nextX = 0, nextY = 0, downX = 0, downY = 0;
    rotation.map(x0, y0, startX, startY);
    rotation.map(x0 + 1, y0, nextX, nextY);
    rotation.map(x0, y0 + 1, downX, downY);
    // Steps in the target for one sample right and one row down in the source.
    const ptrdiff_t stepRight = ptrdiff_t(nextY - startY) * targetStride + (nextX - startX);
    const ptrdiff_t stepDown = ptrdiff_t(downY - startY) * targetStride + (downX - startX);
    // A quarter turn makes source columns target rows: a band of source rows at a time
    // fills a run of neighbouring bytes in each target row instead of one byte per line.
    constexpr int kBand = 16;
    uint8_t *bandStart = target + ptrdiff_t(startY) * targetStride + startX;
    for (int firstRow = 0; firstRow < height; firstRow += kBand, bandStart += kBand * stepDown) {
        const int rows = std::min(kBand, height - firstRow);
        const uint8_t *in = source + ptrdiff_t(firstRow) * sourceStride;
        uint8_t *out = bandStart;
        for (int column = 0; column < width; ++column, out += stepRight) {
            for (int row = 0; row < rows; ++row)
                out[row * stepDown] = in[ptrdiff_t(row) * sourceStride + column];
        }
    }
}

} // namespace

bool DecodeHevc420Primary(const char *path, int threads, int64_t maxPixels, int extraQuarterTurns,
                          Ycc420Picture &picture)
{
    FilePtr file(std::fopen(path, "rb"));
    if (!file)
        return false;
    const std::vector<uint8_t> metaPayload = ReadMetaPayload(file.get());
    Meta meta;
    if (!ParseMeta(metaPayload, meta))
        return false;
    const auto primaryIt = meta.items.find(meta.primary);
    if (primaryIt == meta.items.end())
        return false;
    const Item &primary = primaryIt->second;

    int quarterTurns = extraQuarterTurns & 3;
    for (uint32_t index : primary.properties) {
        if (index > meta.properties.size())
            continue;
        const Box &property = meta.properties[index - 1];
        if (property.type == "irot" && property.size >= 1)
            quarterTurns = (quarterTurns + (property.payload[0] & 3)) & 3;
        else if (property.type == "imir" || property.type == "clap")
            return false;
    }
    std::vector<Tile> tiles;
    int canvasWidth = 0, canvasHeight = 0;
    int tileWidth = 0, tileHeight = 0; // every tile decodes to exactly this size
    if (primary.type == "grid") {
        std::vector<uint8_t> gridData;
        if (!ReadItemData(file.get(), meta, primary, gridData))
            return false;
        Reader grid(gridData.data(), gridData.size());
        grid.u8();
        const size_t fieldSize = (grid.u8() & 1) ? 4 : 2;
        const int rows = int(grid.u8()) + 1, columns = int(grid.u8()) + 1;
        canvasWidth = int(grid.read(fieldSize));
        canvasHeight = int(grid.read(fieldSize));
        if (grid.failed() || int(primary.tiles.size()) != rows * columns || rows * columns > kMaxTiles)
            return false;
        // Every tile must be an HEVC image of the first tile's size.
        for (int index = 0; index < rows * columns; ++index) {
            const auto tileIt = meta.items.find(primary.tiles[size_t(index)]);
            if (tileIt == meta.items.end() || tileIt->second.type != "hvc1")
                return false;
            const Box *ispe = Property(meta, tileIt->second, "ispe");
            if (!ispe || ispe->size < 12)
                return false;
            Reader size(ispe->payload + 4, 8);
            const int width = int(size.u32()), height = int(size.u32());
            if (index == 0) {
                tileWidth = width;
                tileHeight = height;
            } else if (width != tileWidth || height != tileHeight) {
                return false;
            }
            tiles.push_back({tileIt->first, index % columns, index / columns});
        }
        // Tiles on even positions keep whole chroma samples.
        if (tileWidth <= 0 || tileHeight <= 0 || tileWidth > kMaxTileSide || tileHeight > kMaxTileSide
            || (tiles.size() > 1 && (tileWidth % 2 || tileHeight % 2))
            || int64_t(tileWidth) * columns < canvasWidth
            || int64_t(tileHeight) * rows < canvasHeight)
            return false;
        for (Tile &tile : tiles) {
            tile.x *= tileWidth;
            tile.y *= tileHeight;
        }
    } else if (primary.type == "hvc1") {
        const Box *ispe = Property(meta, primary, "ispe");
        if (!ispe || ispe->size < 12)
            return false;
        Reader size(ispe->payload + 4, 8);
        canvasWidth = tileWidth = int(size.u32());
        canvasHeight = tileHeight = int(size.u32());
        tiles.push_back({meta.primary, 0, 0});
    } else {
        return false;
    }
    // Rotated chroma lines up with rotated luma only when both sides are even.
    if (canvasWidth <= 0 || canvasHeight <= 0 || int64_t(canvasWidth) * canvasHeight > maxPixels
        || (quarterTurns != 0 && (canvasWidth % 2 || canvasHeight % 2)))
        return false;
    for (const Tile &tile : tiles) {
        const Box *hvcC = Property(meta, meta.items.at(tile.id), "hvcC");
        // chroma_format_idc 1 and 8-bit luma and chroma.
        if (!hvcC || hvcC->size < 23 || (hvcC->payload[16] & 3) != 1 || (hvcC->payload[17] & 7) != 0
            || (hvcC->payload[18] & 7) != 0)
            return false;
    }

    const Rotation rotation{quarterTurns, canvasWidth, canvasHeight};
    const bool swapsSides = quarterTurns % 2 != 0;
    picture.width = swapsSides ? canvasHeight : canvasWidth;
    picture.height = swapsSides ? canvasWidth : canvasHeight;
    const int chromaWidth = (picture.width + 1) / 2;
    const int chromaHeight = (picture.height + 1) / 2;
    picture.luma.assign(size_t(picture.width) * size_t(picture.height), 0);
    picture.blueDiff.assign(size_t(chromaWidth) * size_t(chromaHeight), 128);
    picture.redDiff.assign(size_t(chromaWidth) * size_t(chromaHeight), 128);
    const Rotation chromaRotation{quarterTurns, (canvasWidth + 1) / 2, (canvasHeight + 1) / 2};

    // The coded picture may exceed the tile by its conformance window (up to a coding block).
    const int64_t codedPixelLimit = int64_t(tileWidth + 64) * (tileHeight + 64);
    std::atomic<size_t> nextTile{0};
    std::atomic<bool> failed{false};
    std::atomic<int> matrix{-1};
    std::atomic<bool> fullRange{false};
    std::mutex fileMutex;
    const auto decodeTiles = [&] {
        std::vector<uint8_t> data, stream;
        for (size_t index = nextTile++; index < tiles.size() && !failed; index = nextTile++) {
            const Tile &tile = tiles[index];
            const Item &item = meta.items.at(tile.id);
            {
                std::lock_guard lock(fileMutex);
                if (!ReadItemData(file.get(), meta, item, data)) {
                    failed = true;
                    return;
                }
            }
            const Box *hvcC = Property(meta, item, "hvcC");
            const AvFramePtr frame = BuildAnnexB(*hvcC, data, stream)
                                         ? DecodeHevcPicture(stream.data(), stream.size(), codedPixelLimit)
                                         : nullptr;
            if (!frame || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
                || frame->width != tileWidth || frame->height != tileHeight) {
                failed = true;
                return;
            }
            if (index == 0) {
                matrix = int(frame->colorspace);
                fullRange = frame->color_range == AVCOL_RANGE_JPEG;
            }
            const int width = std::min(frame->width, canvasWidth - tile.x);
            const int height = std::min(frame->height, canvasHeight - tile.y);
            if (width <= 0 || height <= 0)
                continue;
            const int lumaStride = picture.width;
            PastePlane(frame->data[0], frame->linesize[0], width, height, tile.x, tile.y, rotation,
                       picture.luma.data(), lumaStride);
            // Tiles start on even samples, so their chroma starts on whole chroma samples.
            const int chromaX = tile.x / 2, chromaY = tile.y / 2;
            const int visibleChromaWidth = std::min((frame->width + 1) / 2, chromaRotation.canvasWidth - chromaX);
            const int visibleChromaHeight = std::min((frame->height + 1) / 2, chromaRotation.canvasHeight - chromaY);
            PastePlane(frame->data[1], frame->linesize[1], visibleChromaWidth, visibleChromaHeight, chromaX, chromaY,
                       chromaRotation, picture.blueDiff.data(), chromaWidth);
            PastePlane(frame->data[2], frame->linesize[2], visibleChromaWidth, visibleChromaHeight, chromaX, chromaY,
                       chromaRotation, picture.redDiff.data(), chromaWidth);
        }
    };
    // An exception must not leave a thread: out of memory is just a failed decode here.
    const auto work = [&]() noexcept {
        try {
            decodeTiles();
        } catch (...) {
            failed = true;
        }
    };
    const int workers = std::clamp(threads, 1, int(tiles.size()));
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(workers));
    for (int worker = 1; worker < workers; ++worker) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer threads then
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
    if (failed || matrix < 0)
        return false;
    picture.matrixCoefficients = matrix;
    picture.fullRange = fullRange;
    return true;
}

} // namespace corvex
