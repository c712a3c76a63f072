#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace corvex {

// Reads big-endian fields and remembers whether it ran out of data; a read past the end
// gives 0 and leaves nothing more to read.
class ByteReader
{
public:
    ByteReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint64_t read(size_t bytes)
    {
        if (bytes > 8 || m_size - m_pos < bytes) {
            fail();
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
    // The next count bytes in place, or null.
    const uint8_t *bytes(size_t count)
    {
        if (m_size - m_pos < count) {
            fail();
            return nullptr;
        }
        const uint8_t *start = m_data + m_pos;
        m_pos += count;
        return start;
    }
    bool failed() const { return m_failed; }
    size_t left() const { return m_size - m_pos; }

private:
    void fail()
    {
        m_failed = true;
        m_pos = m_size;
    }

    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

struct HeifBox
{
    std::string_view type;
    const uint8_t *payload;
    size_t size;
};

// The boxes packed in [data, data + size), up to the first malformed header.
std::vector<HeifBox> ChildBoxes(const uint8_t *data, size_t size);

struct HeifExtent
{
    uint64_t offset;
    uint64_t length;
};

struct HeifItem
{
    std::string_view type; // from its 'infe' (version 2 or later); empty when none
    int constructionMethod = 0; // 0: extents are file offsets, 1: offsets into 'idat'
    std::vector<HeifExtent> extents;
    std::vector<uint32_t> tiles; // 'dimg' references, in order
    std::vector<uint32_t> describes; // 'cdsc' references: the items this metadata item is about
    std::vector<uint32_t> auxiliaryFor; // 'auxl' references: the items this one is an alpha, depth... plane of
    std::vector<uint32_t> thumbnailOf; // 'thmb' references: the items this one is a thumbnail of
    std::vector<uint32_t> properties; // 'ipma' associations: indices into HeifMeta::properties, from 1, unchecked
};

// The item structure of a HEIF file, read from its 'meta' box: pitm, iinf, iloc, iref,
// iprp (ipco, ipma) and idat. Types, boxes and idat point into payload, so a HeifMeta is
// moved, never copied.
struct HeifMeta
{
    HeifMeta() = default;
    HeifMeta(HeifMeta &&) = default;
    HeifMeta &operator=(HeifMeta &&) = default;
    HeifMeta(const HeifMeta &) = delete;
    HeifMeta &operator=(const HeifMeta &) = delete;

    std::vector<uint8_t> payload;
    // From a whole 'pitm'; unset when there is none or it is cut short.
    std::optional<uint32_t> primary;
    std::map<uint32_t, HeifItem> items;
    // The children of every 'ipco', in order.
    std::vector<HeifBox> properties;
    // The first 'ipma' was found with its whole header (version, flags, entry count)...
    bool associationsFound = false;
    // ...and read to its last entry.
    bool associationsRead = false;
    // No 'iloc' and no 'dimg' reference list was cut short or of an unknown version.
    bool locationsSound = false;
    const uint8_t *idat = nullptr;
    size_t idatSize = 0;

    // The first property of that type associated with the item, or null.
    const HeifBox *property(const HeifItem &item, std::string_view type) const;
};

// Reads the top-level box headers from the start of the open file and parses its meta
// box, of at most 16 MB. Anything missing or malformed leaves the fields above unset.
HeifMeta ReadHeifMeta(std::FILE *file);

// Gathers the item's extents, from the file or from idat, into data: false when there
// is none, one is out of range or empty, or they add up to more than 64 MB.
bool ReadItemData(std::FILE *file, const HeifMeta &meta, const HeifItem &item, std::vector<uint8_t> &data);

// What an HEVC configuration ('hvcC') declares of its samples: chroma_format_idc (0 grey,
// 1 4:2:0, 2 4:2:2, 3 4:4:4) and the luma and chroma bit depths.
struct HevcSampleFormat
{
    int chromaFormat;
    int lumaBits;
    int chromaBits;
};
std::optional<HevcSampleFormat> HevcSampleFormatOf(const HeifBox *hvcC);

// What a 'grid' item's data declares: rows x columns tiles on a canvas of width x height.
struct GridLayout
{
    int rows = 0;
    int columns = 0;
    int width = 0;
    int height = 0;
};

// The grid item's layout, when its data can be read and it names as many tiles as the
// item references (at most maxTiles).
std::optional<GridLayout> ReadGridLayout(std::FILE *file, const HeifMeta &meta, const HeifItem &grid, int maxTiles);

// The primary item, when the meta box names one and its associations and locations could
// all be read; null otherwise.
const HeifItem *SoundPrimary(const HeifMeta &meta);

// The HEVC images that make up the primary image: the primary itself when it is one
// ('hvc1'), or a grid's tiles, all 'hvc1' of one declared size ('ispe') and together at
// least as large as the canvas, each placed by that size in row order.
struct TileLayout
{
    struct Tile
    {
        uint32_t id;
        int x, y; // top-left corner on the canvas
    };
    int canvasWidth = 0, canvasHeight = 0;
    int tileWidth = 0, tileHeight = 0;
    std::vector<Tile> tiles;
};
// codingType names the item type of the coded images: 'hvc1', or 'av01' for AVIF.
std::optional<TileLayout> ReadTileLayout(std::FILE *file, const HeifMeta &meta, uint32_t primaryId, int maxTiles,
                                         std::string_view codingType = "hvc1");

// An item's declared size ('ispe'), when it has one of at least one pixel each way.
bool ReadDeclaredSize(const HeifMeta &meta, const HeifItem &item, int &width, int &height);

// The anticlockwise quarter turns of the item's 'irot'; -1 when it is mirrored or cropped
// ('imir', 'clap'), which the direct ways leave to libheif.
int ItemQuarterTurns(const HeifMeta &meta, const HeifItem &item);

// An item's colour description, from its first 'colr' property of each kind.
struct HeifColour
{
    // ICC profile bytes of a 'prof' or 'rICC' colour box, in HeifMeta::payload; null when none.
    const uint8_t *icc = nullptr;
    size_t iccSize = 0;
    // ITU-T H.273 code points of an 'nclx' colour box.
    struct Nclx
    {
        int primaries;
        int transfer;
        int matrix;
        bool fullRange;
    };
    std::optional<Nclx> nclx;
};

HeifColour ReadItemColour(const HeifMeta &meta, const HeifItem &item);

// The colour a photo is read by, as libheif reads it: its primary item's colour boxes, a grid
// with no nclx box of its own taking its first tile's.
HeifColour ReadPhotoColour(const HeifMeta &meta, const HeifItem &primary);

// The 'Exif' item that describes the item ('cdsc' reference to it), or null.
const HeifItem *ExifItemFor(const HeifMeta &meta, uint32_t itemId);

// Whether an auxiliary item declared as an alpha plane ('auxC' type) belongs to the item.
bool HasAlphaPlane(const HeifMeta &meta, uint32_t itemId);

// The first auxiliary item of the item whose 'auxC' type is urn, or none.
std::optional<uint32_t> AuxiliaryItemOfType(const HeifMeta &meta, uint32_t itemId, std::string_view urn);

// Facts about a HEIF file that libheif 1.15 does not expose.
struct HeifLayout
{
    // The meta box was found and its item properties could be read.
    bool parsed = false;
    // Once parsed: the primary item carries an 'irot' or 'imir' property: libheif turns the pixels
    // itself, and the EXIF Orientation tag must then be ignored.
    bool primaryHasTransform = false;
    // Every HEVC configuration in the file declares 4:2:0 chroma (none is 4:0:0, 4:2:2 or
    // 4:4:4), so the decoded image keeps libheif's 4:2:0 planes.
    bool allHevc420 = false;
    // Every HEVC configuration declares 4:4:4 chroma.
    bool allHevc444 = false;
    // Every HEVC configuration declares 4:0:0: a grey photo.
    bool allHevcMonochrome = false;
};

HeifLayout ReadHeifLayout(const HeifMeta &meta);

} // namespace corvex
