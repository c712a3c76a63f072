/*
 * Reads the top-level 'meta' box of an ISO base media file into memory and derives a HeifLayout
 * from it. ReadMetaBox walks box headers with stdio from the start of the file and seeks past
 * every other box. BoxWalker then splits the meta payload into child boxes whose Box views point
 * into that buffer, so they are used only while it lives. ReadHeifLayout takes the primary item id
 * from 'pitm', the property list from 'ipco' and the first 'ipma' table, then sets the chroma
 * flags from the 'hvcC' properties and the transform flag from the primary item's associations.
 */
#include "corvex/HeifBoxes.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace corvex {

namespace {

// A meta box holds item descriptions only; real files keep it well below this.
constexpr uint64_t kMaxMetaBoxSize = 16u << 20;

uint32_t ReadU32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t ReadU16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

struct Box
{
    std::string_view type;
    const uint8_t *payload;
    size_t payloadSize;
};

// Walks the boxes packed in [data, data + size); stops at the first malformed header.
class BoxWalker
{
public:
    BoxWalker(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    std::optional<Box> next()
    {
        // m_pos never exceeds m_size, so this subtraction cannot wrap.
        if (m_size - m_pos < 8)
            return std::nullopt;
        const uint8_t *header = m_data + m_pos;
        uint64_t boxSize = ReadU32(header);
        size_t headerSize = 8;
        // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of the
        // enclosing range.
        if (boxSize == 1) {
            if (m_size - m_pos < 16)
                return std::nullopt;
            boxSize = uint64_t(ReadU32(header + 8)) << 32 | ReadU32(header + 12);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = m_size - m_pos;
        }
        // A size smaller than its own header, or reaching past the range, ends the walk, so no
        // later box in the range is seen.
        if (boxSize < headerSize || boxSize > m_size - m_pos)
            return std::nullopt;
        Box box{std::string_view(reinterpret_cast<const char *>(header + 4), 4), header + headerSize,
                size_t(boxSize) - headerSize};
        m_pos += size_t(boxSize);
        return box;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Returns an empty vector when the file ends first, a header cannot be read, or the meta box is
// open-ended or too large.
std::vector<uint8_t> ReadMetaBox(std::FILE *file)
{
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return {};
    for (;;) {
        uint8_t header[16];
        if (std::fread(header, 1, 8, file) != 8)
            return {};
        uint64_t boxSize = ReadU32(header);
        uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (std::fread(header + 8, 1, 8, file) != 8)
                return {};
            boxSize = uint64_t(ReadU32(header + 8)) << 32 | ReadU32(header + 12);
            headerSize = 16;
        }
        if (std::memcmp(header + 4, "meta", 4) == 0) {
            // A meta box of size 0 (to the end of the file) is refused, and kMaxMetaBoxSize bounds
            // the allocation below.
            if (boxSize == 0 || boxSize < headerSize || boxSize - headerSize > kMaxMetaBoxSize)
                return {};
            std::vector<uint8_t> payload(size_t(boxSize - headerSize));
            if (std::fread(payload.data(), 1, payload.size(), file) != payload.size())
                return {};
            return payload;
        }
        // A box of size 0 runs to the end of the file, so no meta box can follow it; the INT64_MAX
        // bound keeps the off_t cast non-negative.
        if (boxSize == 0 || boxSize < headerSize || boxSize - headerSize > uint64_t(INT64_MAX))
            return {};
        if (fseeko(file, off_t(boxSize - headerSize), SEEK_CUR) != 0)
            return {};
    }
}

} // namespace

HeifLayout ReadHeifLayout(std::FILE *file)
{
    HeifLayout layout;
    const std::vector<uint8_t> meta = ReadMetaBox(file);
    // Fewer than 4 bytes cannot hold the version and flags, and parsed stays false.
    if (meta.size() < 4)
        return layout;

    // meta is a full box: version and flags come first.
    std::optional<uint32_t> primaryItem;
    std::vector<Box> properties;
    const uint8_t *ipma = nullptr;
    size_t ipmaSize = 0;
    BoxWalker metaChildren(meta.data() + 4, meta.size() - 4);
    while (auto box = metaChildren.next()) {
        if (box->type == "pitm" && box->payloadSize >= 6) {
            // Version 0 stores a 16-bit item id after the four version and flag bytes, later
            // versions a 32-bit one; a later version with fewer than 8 bytes yields item 0.
            primaryItem = box->payload[0] == 0 ? ReadU16(box->payload + 4) : (box->payloadSize >= 8 ? ReadU32(box->payload + 4) : 0);
        } else if (box->type == "iprp") {
            BoxWalker iprpChildren(box->payload, box->payloadSize);
            while (auto child = iprpChildren.next()) {
                if (child->type == "ipco") {
                    BoxWalker ipcoChildren(child->payload, child->payloadSize);
                    // Properties of every ipco box are appended in order, so ipma indices refer to
                    // this combined list.
                    while (auto property = ipcoChildren.next())
                        properties.push_back(*property);
                } else if (child->type == "ipma" && ipma == nullptr) {
                    ipma = child->payload;
                    ipmaSize = child->payloadSize;
                }
            }
        }
    }
    // ipma needs 8 bytes: version, 24 bits of flags and a 32-bit entry count.
    if (!primaryItem || ipma == nullptr || ipmaSize < 8)
        return layout;

    int hevcConfigs = 0;
    int hevc420Configs = 0;
    int hevcMonochromeConfigs = 0;
    for (const Box &property : properties) {
        if (property.type != "hvcC")
            continue;
        ++hevcConfigs;
        // chroma_format_idc: the low two bits of byte 16 of HEVCDecoderConfigurationRecord.
        if (property.payloadSize <= 16)
            continue;
        const int chromaFormat = property.payload[16] & 3;
        hevc420Configs += chromaFormat == 1;
        hevcMonochromeConfigs += chromaFormat == 0;
    }
    // A configuration too short to hold byte 16 counts in hevcConfigs but in neither tally, so it
    // makes both flags false; two hvcC with chroma 1 make allHevc420 true.
    layout.allHevc420 = hevcConfigs > 0 && hevcConfigs == hevc420Configs;
    layout.allHevcMonochrome = hevcConfigs > 0 && hevcConfigs == hevcMonochromeConfigs;

    const uint8_t version = ipma[0];
    // The lowest flag bit selects 16-bit property indices; without it each index is one byte.
    const bool wideIndices = (ipma[3] & 1) != 0;
    const uint32_t entryCount = ReadU32(ipma + 4);
    size_t pos = 8;
    for (uint32_t entry = 0; entry < entryCount; ++entry) {
        const size_t idSize = version < 1 ? 2 : 4;
        // Each length is checked before it is read, so a truncated table returns with parsed still
        // false.
        if (ipmaSize - pos < idSize + 1)
            return layout;
        const uint32_t itemId = version < 1 ? ReadU16(ipma + pos) : ReadU32(ipma + pos);
        pos += idSize;
        const uint8_t associationCount = ipma[pos++];
        const size_t indexSize = wideIndices ? 2 : 1;
        if (ipmaSize - pos < size_t(associationCount) * indexSize)
            return layout;
        for (uint8_t a = 0; a < associationCount; ++a, pos += indexSize) {
            // Entries of other items are still stepped through, since pos must reach the next
            // entry.
            if (itemId != *primaryItem)
                continue;
            // Indices count from 1; the top bit says "essential".
            const uint32_t index = wideIndices ? ReadU16(ipma + pos) & 0x7fff : ipma[pos] & 0x7f;
            // Index 0 means no property; with one-byte indices, 0x83 is essential index 3, which
            // is properties[2].
            if (index == 0 || index > properties.size())
                continue;
            const std::string_view type = properties[index - 1].type;
            if (type == "irot" || type == "imir")
                layout.primaryHasTransform = true;
        }
    }
    // Set only after the whole table was walked without running short.
    layout.parsed = true;
    return layout;
}

} // namespace corvex
