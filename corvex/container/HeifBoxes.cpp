/*
 * Reads the item structure of a HEIF file from its top-level meta box: primary item, item types,
 * data locations, references, properties, colour and tile grids. ReadHeifMeta loads the meta
 * payload once into HeifMeta and parses its child boxes into the items map. HeifBox values, item
 * type views, the idat pointer and ICC pointers all point into that payload, which must stay alive
 * and unchanged while they are used. The flags locationsSound, associationsFound and
 * associationsRead record how much was read intact; SoundPrimary and ReadHeifLayout check them
 * before trusting items. Item bytes are then fetched from the file or from idat through
 * ReadItemData.
 */
#include "corvex/container/HeifBoxes.h"

#include <algorithm>
#include <cstring>

namespace corvex {

namespace {

// A meta box holds item descriptions only; real files keep it well below this.
constexpr uint64_t kMaxMetaSize = 16u << 20;
// One item's data: a tile, or a whole single image of a large photo.
constexpr uint64_t kMaxItemDataSize = 64u << 20;

// Walks the top-level boxes from the start of the file until it meets meta, seeking past each
// other box's payload. A read or seek failure, including the end of the file, gives an empty
// payload.
std::vector<uint8_t> ReadMetaPayload(std::FILE *file)
{
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return {};
    for (;;) {
        // Sixteen bytes leave room for the 64-bit size that follows the type when the 32-bit size
        // is 1.
        uint8_t header[16];
        if (std::fread(header, 1, 8, file) != 8)
            return {};
        uint64_t boxSize = ByteReader(header, 4).u32();
        uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (std::fread(header + 8, 1, 8, file) != 8)
                return {};
            boxSize = ByteReader(header + 8, 8).read(8);
            headerSize = 16;
        }
        // Also refuses size 0, "up to the end of the file": the meta box comes first.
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
        // The INT64_MAX test keeps a huge declared size from turning negative in the off_t
        // conversion.
        if (payloadSize > uint64_t(INT64_MAX) || fseeko(file, off_t(payloadSize), SEEK_CUR) != 0)
            return {};
    }
}

// pitm is a full box: version and three flag bytes, then the id, in 16 bits for version 0 and 32
// bits otherwise.
std::optional<uint32_t> ReadPrimaryItem(const HeifBox &pitm)
{
    ByteReader reader(pitm.payload, pitm.size);
    const uint32_t version = reader.u8();
    reader.read(3);
    const uint32_t id = version == 0 ? reader.u16() : reader.u32();
    if (reader.failed())
        return std::nullopt;
    return id;
}

void ReadItemTypes(const HeifBox &iinf, HeifMeta &meta)
{
    ByteReader reader(iinf.payload, iinf.size);
    const uint32_t version = reader.u8();
    reader.read(3);
    // The count itself is not used; the infe children are walked until the payload ends.
    reader.read(version == 0 ? 2 : 4); // entry count
    const size_t start = iinf.size - reader.left();
    for (const HeifBox &infe : ChildBoxes(iinf.payload + start, iinf.size - start)) {
        ByteReader entry(infe.payload, infe.size);
        const uint32_t infeVersion = entry.u8();
        entry.read(3);
        // Only infe versions 2 and up carry a four-character item type; earlier entries are
        // skipped, and their items get no type.
        if (infeVersion < 2)
            continue;
        const uint32_t id = infeVersion == 2 ? entry.u16() : entry.u32();
        entry.u16(); // protection index
        const uint8_t *type = entry.bytes(4);
        // The type is a view into the meta payload. operator[] creates the item when its id is
        // new, and a repeated id takes the later type.
        if (type)
            meta.items[id].type = std::string_view(reinterpret_cast<const char *>(type), 4);
    }
}

bool ReadItemLocations(const HeifBox &iloc, HeifMeta &meta)
{
    ByteReader reader(iloc.payload, iloc.size);
    const uint32_t version = reader.u8();
    reader.read(3);
    const uint32_t sizes = reader.u16();
    // The 16-bit field packs four nibbles: offset, length and base offset sizes in bytes, then
    // index size for versions 1 and 2. For example, 0x4400 gives 4-byte offsets and lengths, with
    // no base offset and no index.
    const size_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseOffsetSize = (sizes >> 4) & 15;
    const size_t indexSize = version >= 1 ? sizes & 15 : 0;
    if (version > 2)
        return false;
    const uint32_t count = version < 2 ? reader.u16() : reader.u32();
    for (uint32_t entry = 0; entry < count && !reader.failed(); ++entry) {
        const uint32_t id = version < 2 ? reader.u16() : reader.u32();
        HeifItem &item = meta.items[id];
        // The construction method is the low four bits: 0 means offsets in the file, 1 offsets
        // into idat; ReadItemData refuses any other.
        if (version >= 1)
            item.constructionMethod = int(reader.u16() & 15);
        reader.u16(); // data reference index
        const uint64_t base = reader.read(baseOffsetSize);
        const uint32_t extents = reader.u16();
        for (uint32_t extent = 0; extent < extents && !reader.failed(); ++extent) {
            reader.read(indexSize);
            const uint64_t offset = reader.read(offsetSize);
            const uint64_t length = reader.read(lengthSize);
            // Each extent's offset is the base plus its own offset. Extents are appended, so a
            // repeated entry for the same id adds to the earlier ones.
            item.extents.push_back({base + offset, length});
        }
    }
    return !reader.failed();
}

// Keeps 'dimg' (the tiles of a grid), 'cdsc', 'auxl' and 'thmb' references. Only a damaged 'dimg'
// makes the locations unsound: the others just go missing.
bool ReadItemReferences(const HeifBox &iref, HeifMeta &meta)
{
    ByteReader reader(iref.payload, iref.size);
    const uint32_t version = reader.u8();
    reader.read(3);
    // Version 0 uses 16-bit item ids, any other version 32-bit ones.
    const size_t idSize = version == 0 ? 2 : 4;
    const size_t start = iref.size - reader.left();
    for (const HeifBox &reference : ChildBoxes(iref.payload + start, iref.size - start)) {
        const bool tiles = reference.type == "dimg";
        if (!tiles && reference.type != "cdsc" && reference.type != "auxl" && reference.type != "thmb")
            continue;
        ByteReader refs(reference.payload, reference.size);
        const uint32_t from = uint32_t(refs.read(idSize));
        const uint32_t count = refs.u16();
        std::vector<uint32_t> to;
        for (uint32_t index = 0; index < count && !refs.failed(); ++index)
            to.push_back(uint32_t(refs.read(idSize)));
        if (refs.failed()) {
            if (tiles)
                return false;
            continue;
        }
        HeifItem &item = meta.items[from];
        // A later 'dimg' from the same item replaces its tile list, while the other kinds
        // accumulate across boxes.
        if (tiles)
            item.tiles = std::move(to);
        else if (reference.type == "cdsc")
            item.describes.insert(item.describes.end(), to.begin(), to.end());
        else if (reference.type == "thmb")
            item.thumbnailOf.insert(item.thumbnailOf.end(), to.begin(), to.end());
        else
            item.auxiliaryFor.insert(item.auxiliaryFor.end(), to.begin(), to.end());
    }
    return true;
}

void ReadPropertyAssociations(const HeifBox &ipma, HeifMeta &meta)
{
    ByteReader reader(ipma.payload, ipma.size);
    const uint32_t version = reader.u8();
    // Flag bit 0 selects 16-bit association entries with 15-bit indices; otherwise the entries are
    // 8-bit with 7-bit indices.
    const bool wideIndices = (reader.read(3) & 1) != 0;
    const uint32_t entries = reader.u32();
    // Found means the entry count could be read. Read, set below, means every entry was read
    // without running out of data.
    meta.associationsFound = !reader.failed();
    for (uint32_t entry = 0; entry < entries && !reader.failed(); ++entry) {
        const uint32_t id = version < 1 ? reader.u16() : reader.u32();
        const uint32_t associations = reader.u8();
        HeifItem &item = meta.items[id];
        for (uint32_t index = 0; index < associations && !reader.failed(); ++index) {
            // The top bit says "essential".
            const uint32_t property = wideIndices ? reader.u16() & 0x7fff : reader.u8() & 0x7f;
            // Index 0 means no property and is dropped, so every stored index is at least 1;
            // property() and the other lookups rely on this when they subtract 1.
            if (property > 0)
                item.properties.push_back(property);
        }
    }
    meta.associationsRead = !reader.failed();
}

} // namespace

// Splits data into consecutive boxes without copying: each HeifBox holds its type and a pointer to
// its payload inside data. Size 1 means a 64-bit size follows; size 0 means the box runs to the
// end of data. The walk stops quietly at the first box that is too short or overruns data, keeping
// the boxes before it.
std::vector<HeifBox> ChildBoxes(const uint8_t *data, size_t size)
{
    std::vector<HeifBox> boxes;
    ByteReader reader(data, size);
    while (reader.left() >= 8) {
        const uint8_t *start = data + (size - reader.left());
        uint64_t boxSize = reader.u32();
        const std::string_view type(reinterpret_cast<const char *>(reader.bytes(4)), 4);
        uint64_t header = 8;
        if (boxSize == 1) {
            boxSize = reader.read(8);
            header = 16;
        } else if (boxSize == 0) {
            // With 20 bytes left after the header, boxSize becomes 28 and the payload is those 20
            // bytes.
            boxSize = reader.left() + 8;
        }
        if (reader.failed() || boxSize < header || boxSize - header > reader.left())
            break;
        boxes.push_back({type, start + header, size_t(boxSize - header)});
        reader.bytes(size_t(boxSize - header));
    }
    return boxes;
}

// Indices are 1-based into the properties collected from every ipco in order. The first associated
// box of the type wins, and an index past the end is skipped.
const HeifBox *HeifMeta::property(const HeifItem &item, std::string_view type) const
{
    for (uint32_t index : item.properties) {
        if (index <= properties.size() && properties[index - 1].type == type)
            return &properties[index - 1];
    }
    return nullptr;
}

HeifMeta ReadHeifMeta(std::FILE *file)
{
    HeifMeta meta;
    // With no meta box, or one too short for version and flags, the meta comes back with only its
    // payload set.
    meta.payload = ReadMetaPayload(file);
    if (meta.payload.size() < 4)
        return meta;
    // meta is a full box: version and flags come first.
    meta.locationsSound = true;
    std::optional<HeifBox> ipma;
    for (const HeifBox &box : ChildBoxes(meta.payload.data() + 4, meta.payload.size() - 4)) {
        if (box.type == "pitm") {
            // A later pitm replaces an earlier one.
            meta.primary = ReadPrimaryItem(box);
        } else if (box.type == "iinf") {
            ReadItemTypes(box, meta);
        } else if (box.type == "iloc") {
            meta.locationsSound = ReadItemLocations(box, meta) && meta.locationsSound;
        } else if (box.type == "iref") {
            meta.locationsSound = ReadItemReferences(box, meta) && meta.locationsSound;
        } else if (box.type == "iprp") {
            for (const HeifBox &child : ChildBoxes(box.payload, box.size)) {
                if (child.type == "ipco") {
                    const std::vector<HeifBox> properties = ChildBoxes(child.payload, child.size);
                    // Properties from several ipco boxes are appended in order, so their indices
                    // continue across boxes.
                    meta.properties.insert(meta.properties.end(), properties.begin(), properties.end());
                } else if (child.type == "ipma" && !ipma) {
                    ipma = child;
                }
            }
        } else if (box.type == "idat") {
            meta.idat = box.payload;
            meta.idatSize = box.size;
        }
    }
    // Only the first ipma found is read, after all children have been seen.
    if (ipma)
        ReadPropertyAssociations(*ipma, meta);
    return meta;
}

std::optional<HevcSampleFormat> HevcSampleFormatOf(const HeifBox *hvcC)
{
    // Bytes 16 to 18 of HEVCDecoderConfigurationRecord; the record is at least 23 bytes.
    if (hvcC == nullptr || hvcC->size < 23)
        return std::nullopt;
    // Byte 16's low two bits are chroma_format_idc. Bytes 17 and 18 hold luma and chroma bit depth
    // minus 8 in their low three bits: a byte 17 of 2 gives 10-bit luma.
    return HevcSampleFormat{hvcC->payload[16] & 3, 8 + (hvcC->payload[17] & 7), 8 + (hvcC->payload[18] & 7)};
}

std::optional<GridLayout> ReadGridLayout(std::FILE *file, const HeifMeta &meta, const HeifItem &grid, int maxTiles)
{
    std::vector<uint8_t> data;
    if (!ReadItemData(file, meta, grid, data))
        return std::nullopt;
    ByteReader reader(data.data(), data.size());
    reader.u8(); // version
    // Flag bit 0 widens the output width and height from 16 to 32 bits.
    const size_t fieldSize = (reader.u8() & 1) ? 4 : 2;
    GridLayout layout;
    // Rows and columns are stored minus one: bytes 1 and 2 give a 2-by-3 grid of 6 tiles, which
    // must match the item's 'dimg' list exactly.
    layout.rows = int(reader.u8()) + 1;
    layout.columns = int(reader.u8()) + 1;
    layout.width = int(reader.read(fieldSize));
    layout.height = int(reader.read(fieldSize));
    const int tiles = layout.rows * layout.columns;
    if (reader.failed() || tiles > maxTiles || int(grid.tiles.size()) != tiles)
        return std::nullopt;
    return layout;
}

namespace {

// Far above any HEVC picture; it keeps tile positions well inside an int.
constexpr int kMaxTileSide = 1 << 16;

} // namespace

// ispe is a full box: after version and flags come a 32-bit width and height. False when it is
// absent or short, or when either side is not positive once converted to int.
bool ReadDeclaredSize(const HeifMeta &meta, const HeifItem &item, int &width, int &height)
{
    const HeifBox *ispe = meta.property(item, "ispe");
    if (ispe == nullptr || ispe->size < 12)
        return false;
    ByteReader size(ispe->payload + 4, 8);
    width = int(size.u32());
    height = int(size.u32());
    return width > 0 && height > 0;
}

// Sums the irot steps modulo 4: two irot of 3 give (3 + 3) & 3 = 2. Any imir or clap gives -1,
// marking an item that needs more than a rotation.
int ItemQuarterTurns(const HeifMeta &meta, const HeifItem &item)
{
    int quarterTurns = 0;
    for (uint32_t index : item.properties) {
        if (index > meta.properties.size())
            continue;
        const HeifBox &property = meta.properties[index - 1];
        if (property.type == "irot" && property.size >= 1)
            quarterTurns = (quarterTurns + (property.payload[0] & 3)) & 3;
        else if (property.type == "imir" || property.type == "clap")
            return -1;
    }
    return quarterTurns;
}

const HeifItem *SoundPrimary(const HeifMeta &meta)
{
    // The primary is trusted only when its id is set and nonzero, every association was read, and
    // no location or tile reference was damaged.
    if (!meta.primary || *meta.primary == 0 || !meta.associationsRead || !meta.locationsSound)
        return nullptr;
    const auto primary = meta.items.find(*meta.primary);
    return primary == meta.items.end() ? nullptr : &primary->second;
}

std::optional<TileLayout> ReadTileLayout(std::FILE *file, const HeifMeta &meta, uint32_t primaryId, int maxTiles,
                                         std::string_view codingType)
{
    const auto primaryIt = meta.items.find(primaryId);
    if (primaryIt == meta.items.end())
        return std::nullopt;
    const HeifItem &primary = primaryIt->second;
    TileLayout layout;
    // A single coded picture is one tile at the origin, covering the declared canvas.
    if (primary.type == codingType) {
        if (!ReadDeclaredSize(meta, primary, layout.canvasWidth, layout.canvasHeight))
            return std::nullopt;
        layout.tileWidth = layout.canvasWidth;
        layout.tileHeight = layout.canvasHeight;
        layout.tiles.push_back({primaryId, 0, 0});
        return layout;
    }
    if (primary.type != "grid")
        return std::nullopt;
    const std::optional<GridLayout> grid = ReadGridLayout(file, meta, primary, maxTiles);
    if (!grid)
        return std::nullopt;
    layout.canvasWidth = grid->width;
    layout.canvasHeight = grid->height;
    // Every tile must exist, have the coding type, declare a size within kMaxTileSide, and match
    // the first tile's size.
    for (int index = 0; index < grid->rows * grid->columns; ++index) {
        const auto tileIt = meta.items.find(primary.tiles[size_t(index)]);
        int width = 0, height = 0;
        if (tileIt == meta.items.end() || tileIt->second.type != codingType
            || !ReadDeclaredSize(meta, tileIt->second, width, height) || width > kMaxTileSide || height > kMaxTileSide
            || (index > 0 && (width != layout.tileWidth || height != layout.tileHeight)))
            return std::nullopt;
        layout.tileWidth = width;
        layout.tileHeight = height;
        // Tiles are laid out row-major: with 3 columns of 512-pixel tiles, index 4 lands at column
        // 1, row 1, that is (512, 512).
        layout.tiles.push_back({tileIt->first, index % grid->columns * width, index / grid->columns * height});
    }
    // The tiles must cover the canvas and may reach past it; the 64-bit product cannot overflow.
    if (int64_t(layout.tileWidth) * grid->columns < layout.canvasWidth
        || int64_t(layout.tileHeight) * grid->rows < layout.canvasHeight)
        return std::nullopt;
    return layout;
}

// Concatenates the item's extents in order into data, which is cleared first. False for a
// zero-length extent, an unknown construction method, an extent outside idat, a failed seek or
// read, a total above kMaxItemDataSize, or an item with no extents. On false, data may hold part
// of the bytes.
bool ReadItemData(std::FILE *file, const HeifMeta &meta, const HeifItem &item, std::vector<uint8_t> &data)
{
    data.clear();
    for (const HeifExtent &extent : item.extents) {
        // The length is tested against the room left, so the sum cannot overflow; data.size()
        // stays within the cap because every earlier extent passed the same test.
        if (extent.length == 0 || extent.length > kMaxItemDataSize - data.size())
            return false;
        const size_t start = data.size();
        data.resize(start + size_t(extent.length));
        if (item.constructionMethod == 1) {
            if (meta.idat == nullptr || extent.offset > meta.idatSize || extent.length > meta.idatSize - extent.offset)
                return false;
            std::memcpy(data.data() + start, meta.idat + extent.offset, size_t(extent.length));
        } else if (item.constructionMethod == 0) {
            // Method 0 offsets are absolute positions in the file.
            if (extent.offset > uint64_t(INT64_MAX) || fseeko(file, off_t(extent.offset), SEEK_SET) != 0
                || std::fread(data.data() + start, 1, size_t(extent.length), file) != size_t(extent.length))
                return false;
        } else {
            return false;
        }
    }
    return !data.empty();
}

// Takes the first ICC profile ('prof' or 'rICC') and the first nclx among the item's colr
// properties; the ICC pointer points into the meta payload.
HeifColour ReadItemColour(const HeifMeta &meta, const HeifItem &item)
{
    HeifColour colour;
    for (uint32_t index : item.properties) {
        if (index > meta.properties.size() || meta.properties[index - 1].type != "colr")
            continue;
        const HeifBox &colr = meta.properties[index - 1];
        if (colr.size < 4)
            continue;
        const std::string_view kind(reinterpret_cast<const char *>(colr.payload), 4);
        if ((kind == "prof" || kind == "rICC") && colour.icc == nullptr && colr.size > 4) {
            colour.icc = colr.payload + 4;
            colour.iccSize = colr.size - 4;
        } else if (kind == "nclx" && !colour.nclx) {
            // The nclx box holds 16-bit colour primaries, transfer characteristics and matrix
            // coefficients, then full range in the top bit of the next byte. A short box leaves
            // nclx unset.
            ByteReader reader(colr.payload + 4, colr.size - 4);
            const int primaries = int(reader.u16());
            const int transfer = int(reader.u16());
            const int matrix = int(reader.u16());
            const bool fullRange = (reader.u8() & 0x80) != 0;
            if (!reader.failed())
                colour.nclx = HeifColour::Nclx{primaries, transfer, matrix, fullRange};
        }
    }
    return colour;
}

HeifColour ReadPhotoColour(const HeifMeta &meta, const HeifItem &primary)
{
    HeifColour colour = ReadItemColour(meta, primary);
    // A grid whose own properties lack nclx borrows the first tile's nclx, but never the tile's
    // ICC.
    if (colour.nclx || primary.type != "grid" || primary.tiles.empty())
        return colour;
    if (const auto firstTile = meta.items.find(primary.tiles.front()); firstTile != meta.items.end())
        colour.nclx = ReadItemColour(meta, firstTile->second).nclx;
    return colour;
}

const HeifItem *ExifItemFor(const HeifMeta &meta, uint32_t itemId)
{
    // Returns the first Exif item found whose 'cdsc' references include itemId, or null.
    for (const auto &[id, item] : meta.items) {
        if (item.type == "Exif"
            && std::find(item.describes.begin(), item.describes.end(), itemId) != item.describes.end())
            return &item;
    }
    return nullptr;
}

namespace {

// The URN of an auxiliary item's 'auxC'; empty when it has none.
std::string_view AuxiliaryType(const HeifMeta &meta, const HeifItem &item)
{
    const HeifBox *auxC = meta.property(item, "auxC");
    if (auxC == nullptr || auxC->size < 4)
        return {};
    // A full box: the type is a NUL-terminated URN after version and flags.
    const std::string_view type(reinterpret_cast<const char *>(auxC->payload + 4), auxC->size - 4);
    // Without a NUL, the rest of the payload is the URN.
    return type.substr(0, type.find('\0'));
}

} // namespace

bool HasAlphaPlane(const HeifMeta &meta, uint32_t itemId)
{
    for (const auto &[id, item] : meta.items) {
        if (std::find(item.auxiliaryFor.begin(), item.auxiliaryFor.end(), itemId) == item.auxiliaryFor.end())
            continue;
        const std::string_view urn = AuxiliaryType(meta, item);
        // Either URN marks alpha: the HEVC auxiliary id form or the MPEG CICP form.
        if (urn == "urn:mpeg:hevc:2015:auxid:1" || urn == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")
            return true;
    }
    return false;
}

std::optional<uint32_t> AuxiliaryItemOfType(const HeifMeta &meta, uint32_t itemId, std::string_view urn)
{
    // Returns the id of the first auxiliary item for itemId whose URN matches exactly.
    for (const auto &[id, item] : meta.items) {
        if (std::find(item.auxiliaryFor.begin(), item.auxiliaryFor.end(), itemId) != item.auxiliaryFor.end()
            && AuxiliaryType(meta, item) == urn)
            return id;
    }
    return std::nullopt;
}

HeifLayout ReadHeifLayout(const HeifMeta &meta)
{
    HeifLayout layout;
    // Without a primary or a readable ipma entry count, nothing is set and parsed keeps its
    // default.
    if (!meta.primary || !meta.associationsFound)
        return layout;

    int hevcConfigs = 0;
    int hevc420Configs = 0;
    int hevc444Configs = 0;
    int hevcMonochromeConfigs = 0;
    // Counts hvcC boxes among all properties, not only the primary's. A box too short to reach
    // byte 16 still counts toward the total, so it makes all three flags false.
    for (const HeifBox &property : meta.properties) {
        if (property.type != "hvcC")
            continue;
        ++hevcConfigs;
        // chroma_format_idc: the low two bits of byte 16 of HEVCDecoderConfigurationRecord.
        if (property.size <= 16)
            continue;
        const int chromaFormat = property.payload[16] & 3;
        hevc420Configs += chromaFormat == 1;
        hevc444Configs += chromaFormat == 3;
        hevcMonochromeConfigs += chromaFormat == 0;
    }
    layout.allHevc420 = hevcConfigs > 0 && hevcConfigs == hevc420Configs;
    layout.allHevc444 = hevcConfigs > 0 && hevcConfigs == hevc444Configs;
    layout.allHevcMonochrome = hevcConfigs > 0 && hevcConfigs == hevcMonochromeConfigs;

    // The chroma facts hold without the associations; which properties the primary item
    // has is unknown when its entry may be in the part that is cut off.
    if (!meta.associationsRead)
        return layout;
    const auto primary = meta.items.find(*meta.primary);
    if (primary != meta.items.end())
        layout.primaryHasTransform = meta.property(primary->second, "irot") || meta.property(primary->second, "imir");
    layout.parsed = true;
    return layout;
}

} // namespace corvex
