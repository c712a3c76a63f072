/*
 * Finds, reads and reshapes EXIF blocks held as TIFF data. JpegExifTiff and ParseHeifExif take the
 * TIFF bytes out of a JPEG APP1 segment or a HEIF Exif item; the latter also records the
 * Orientation and sets it to 1 in the copy it returns. ReadExifDetails and AppleContentIdentifier
 * read ASCII values through FindEntry and AsciiValue, and RemoveLocation edits a block in place.
 * FitExif shrinks a block by parsing it into an Entry and Directory tree with Rebuilder and
 * writing that tree out again without the parts dropped. TiffReader keeps no copy, so each reader
 * works over bytes its caller keeps alive.
 */
#include "corvex/container/ExifBlock.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace corvex {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kMakeTag = 0x010F;
constexpr uint16_t kModelTag = 0x0110;
constexpr uint16_t kDateTimeTag = 0x0132;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;

class TiffReader
{
public:
    // u16, u32, at and setU16 check no bounds: each caller first proves the bytes with has or an
    // earlier size test.
    TiffReader(uint8_t *data, size_t size, bool bigEndian) : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    // Testing offset first keeps m_size - offset from wrapping; with size 100, has(98, 2) holds
    // and has(99, 2) does not.
    bool has(size_t offset, size_t length) const { return offset <= m_size && length <= m_size - offset; }

    uint16_t u16(size_t offset) const
    {
        const uint8_t *p = m_data + offset;
        return m_bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }

    uint32_t u32(size_t offset) const
    {
        const uint8_t *p = m_data + offset;
        return m_bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                           : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    bool bigEndian() const { return m_bigEndian; }
    const uint8_t *at(size_t offset) const { return m_data + offset; }

    void setU16(size_t offset, uint16_t value)
    {
        uint8_t *p = m_data + offset;
        if (m_bigEndian) {
            p[0] = uint8_t(value >> 8);
            p[1] = uint8_t(value);
        } else {
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
        }
    }

private:
    uint8_t *m_data;
    size_t m_size;
    bool m_bigEndian;
};

constexpr uint16_t kExifIfdTag = 0x8769;
constexpr uint16_t kGpsIfdTag = 0x8825;
constexpr uint16_t kInteropIfdTag = 0xA005;
constexpr uint16_t kMakerNoteTag = 0x927C;

bool IsDirectoryTag(uint16_t tag)
{
    return tag == kExifIfdTag || tag == kGpsIfdTag || tag == kInteropIfdTag;
}

// Tags whose values are offsets to data outside their own value, which a rebuilt block
// would leave pointing at the wrong bytes: strips, tiles, sub-images, embedded JPEGs.
bool HoldsForeignOffsets(uint16_t tag)
{
    switch (tag) {
    case 0x0111:
    case 0x0117:
    case 0x0144:
    case 0x0145:
    case 0x014A:
    case 0x0201:
    case 0x0202:
    case 0xC634:
        return true;
    default:
        return false;
    }
}

// Byte sizes of the TIFF field types; 0 marks an unknown type, whose entries every caller skips
// since their value size cannot be known.
size_t TypeSize(uint16_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

struct Directory;

// One entry held apart from its block: pointer tags carry their sub-directory in child and no
// value, others their value bytes, so write can lay everything out afresh.
struct Entry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value; // raw bytes in the block's byte order
    std::vector<Directory> child; // one directory for the pointer tags, else none
};

struct Directory
{
    std::vector<Entry> entries;
};

// One Rebuilder reads one tree: m_visited lasts across read calls.
class Rebuilder
{
public:
    Rebuilder(const TiffReader &reader, size_t largestValue) : m_reader(reader), m_largestValue(largestValue) {}

    bool read(uint32_t offset, Directory &directory, int depth)
    {
        // The depth limit and the visited offsets stop directory loops and a directory reached
        // twice; IFD0 is depth 0, its sub-directories 1.
        if (depth > 3 || !m_visited.insert(offset).second || !m_reader.has(offset, 2))
            return false;
        const uint16_t count = m_reader.u16(offset);
        if (!m_reader.has(offset + 2, size_t(count) * 12))
            return false;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t at = offset + 2 + size_t(i) * 12;
            Entry entry;
            entry.tag = m_reader.u16(at);
            entry.type = m_reader.u16(at + 2);
            entry.count = m_reader.u32(at + 4);
            // Maker notes and the tags HoldsForeignOffsets names hold offsets the new layout would
            // break, so they are dropped rather than copied.
            if (entry.tag == kMakerNoteTag || HoldsForeignOffsets(entry.tag))
                continue;
            if (IsDirectoryTag(entry.tag)) {
                Directory child;
                // A pointer is followed only when it is one LONG (4) or IFD (13) value.
                if (entry.count != 1 || (entry.type != 4 && entry.type != 13)
                    || !read(m_reader.u32(at + 8), child, depth + 1))
                    continue; // a broken sub-directory is left out, not the whole block
                entry.child.push_back(std::move(child));
                directory.entries.push_back(std::move(entry));
                continue;
            }
            const size_t typeSize = TypeSize(entry.type);
            // Dividing before multiplying keeps typeSize * count from overflowing; a RATIONAL
            // count of 200 with largestValue 1024 exceeds 1024 / 8 = 128 and is dropped.
            if (typeSize == 0 || entry.count > m_largestValue / typeSize)
                continue;
            const size_t size = typeSize * entry.count;
            if (size > m_largestValue)
                continue;
            // Values of up to four bytes sit in the entry's value field, larger ones at the offset
            // it holds; a value running past the block drops only its entry.
            const size_t valueAt = size <= 4 ? at + 8 : m_reader.u32(at + 8);
            if (!m_reader.has(valueAt, size))
                continue;
            entry.value.assign(m_reader.at(valueAt), m_reader.at(valueAt) + size);
            directory.entries.push_back(std::move(entry));
        }
        // True even when entries were dropped; false only when the directory itself cannot be
        // read.
        return true;
    }

    // Writes the directory at the end of out, its values and sub-directories after it.
    void write(const Directory &directory, std::vector<uint8_t> &out) const
    {
        // The count, all entries and a zero next-directory offset are reserved first, so each slot
        // at start + 2 + i * 12 stays fixed while children and values are appended after it.
        const size_t start = out.size();
        const size_t count = directory.entries.size();
        out.resize(start + 2 + count * 12 + 4, 0);
        putU16(out, start, uint16_t(count));
        for (size_t i = 0; i < count; ++i) {
            const Entry &entry = directory.entries[i];
            const size_t at = start + 2 + i * 12;
            putU16(out, at, entry.tag);
            putU16(out, at + 2, entry.type);
            putU32(out, at + 4, entry.count);
            if (!entry.child.empty()) {
                // Offsets count from out's first byte, the TIFF header, as TIFF offsets do; align
                // keeps every target at an even offset.
                align(out);
                putU32(out, at + 8, uint32_t(out.size()));
                write(entry.child.front(), out);
            } else if (entry.value.size() <= 4) {
                // A short value goes into the value field as read, left-aligned, the remaining
                // bytes staying 0.
                std::copy(entry.value.begin(), entry.value.end(), out.begin() + ptrdiff_t(at + 8));
            } else {
                align(out);
                putU32(out, at + 8, uint32_t(out.size()));
                out.insert(out.end(), entry.value.begin(), entry.value.end());
            }
        }
        // The next-directory offset stays 0: IFD1, the thumbnail, is left out.
    }

private:
    static void align(std::vector<uint8_t> &out)
    {
        if (out.size() % 2 != 0)
            out.push_back(0);
    }

    void putU16(std::vector<uint8_t> &out, size_t at, uint16_t value) const
    {
        // High byte first for big-endian blocks and second for little-endian ones, so the output
        // keeps the source's byte order.
        out[at + (m_reader.bigEndian() ? 0 : 1)] = uint8_t(value >> 8);
        out[at + (m_reader.bigEndian() ? 1 : 0)] = uint8_t(value);
    }

    void putU32(std::vector<uint8_t> &out, size_t at, uint32_t value) const
    {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(m_reader.bigEndian() ? i : 3 - i)] = uint8_t(value >> (24 - 8 * i));
    }

    const TiffReader &m_reader;
    size_t m_largestValue;
    std::set<uint32_t> m_visited;
};

// The byte order a TIFF header names: big-endian or not; nothing for bytes that are no
// TIFF data.
std::optional<bool> BigEndianTiff(const uint8_t *data, size_t size)
{
    // Eight bytes: the byte-order mark, the number 42 in that order, and IFD0's offset.
    if (data == nullptr || size < 8)
        return std::nullopt;
    if (std::memcmp(data, "MM\0*", 4) == 0)
        return true;
    if (std::memcmp(data, "II*\0", 4) == 0)
        return false;
    return std::nullopt;
}

// Empty when the bytes are no TIFF data or IFD0 cannot be read; an IFD0 whose every entry was
// dropped still gives a header and an empty directory.
std::vector<uint8_t> Rebuild(const std::vector<uint8_t> &tiff, size_t largestValue)
{
    const std::optional<bool> bigEndian = BigEndianTiff(tiff.data(), tiff.size());
    if (!bigEndian)
        return {};
    std::vector<uint8_t> source = tiff; // TiffReader wants writable bytes
    const TiffReader reader(source.data(), source.size(), *bigEndian);
    Rebuilder rebuilder(reader, largestValue);
    Directory ifd0;
    if (!rebuilder.read(reader.u32(4), ifd0, 0))
        return {};
    // The source's four header bytes are kept and IFD0's offset set to 8, so IFD0 follows the
    // header at once; write assigns every other offset.
    std::vector<uint8_t> out(source.begin(), source.begin() + 4);
    out.resize(8);
    const uint32_t first = 8;
    for (int i = 0; i < 4; ++i)
        out[size_t(4 + (*bigEndian ? i : 3 - i))] = uint8_t(first >> (24 - 8 * i));
    rebuilder.write(ifd0, out);
    return out;
}

// The directory entry of a tag in the directory at that offset; 0 when it is not there or
// the directory runs past the block.
size_t FindEntry(const TiffReader &reader, size_t directory, uint16_t tag)
{
    // Offsets below 8 point into the header, which also turns away offset 0. A found entry lies at
    // 10 or later, so 0 can mean none.
    if (directory < 8 || !reader.has(directory, 2))
        return 0;
    const uint16_t count = reader.u16(directory);
    if (!reader.has(directory + 2, size_t(count) * 12))
        return 0;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = directory + 2 + size_t(i) * 12;
        if (reader.u16(entry) == tag)
            return entry;
    }
    return 0;
}

// An ASCII value up to its first NUL, trailing spaces dropped (cameras pad to a fixed width).
std::string AsciiValue(const TiffReader &reader, size_t entry)
{
    if (entry == 0 || reader.u16(entry + 2) != kTypeAscii)
        return {};
    const size_t count = reader.u32(entry + 4);
    // A string of up to four bytes, NUL included, sits in the entry itself.
    const size_t at = count <= 4 ? entry + 8 : reader.u32(entry + 8);
    if (count == 0 || !reader.has(at, count))
        return {};
    const char *text = reinterpret_cast<const char *>(reader.at(at));
    // strnlen stops at count, so a value without a NUL stays within its bytes; "ABC   " becomes
    // "ABC".
    std::string value(text, strnlen(text, count));
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

// "YYYY:MM:DD HH:MM:SS" with a month, day and time that can be: cameras without a clock
// write blanks or zeros there.
bool IsDate(const std::string &text)
{
    if (text.size() != 19)
        return false;
    for (size_t i = 0; i < 19; ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        // Position 10 must be a space, positions 4, 7, 13 and 16 colons, every other a digit.
        if (separator ? text[i] != (i == 10 ? ' ' : ':') : (text[i] < '0' || text[i] > '9'))
            return false;
    }
    const auto number = [&text](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    // Month 1..12, day 1..31 in any month, hour below 24, minute below 60, second up to 60;
    // all-zero or blank fields fail.
    return number(5) >= 1 && number(5) <= 12 && number(8) >= 1 && number(8) <= 31 && number(11) < 24 && number(14) < 60
           && number(17) < 61;
}

} // namespace

ExifDetails ReadExifDetails(const uint8_t *tiff, size_t size)
{
    ExifDetails details;
    const std::optional<bool> bigEndian = BigEndianTiff(tiff, size);
    if (!bigEndian)
        return details;
    // The reader is shared with the writer of the orientation; here nothing is written.
    std::vector<uint8_t> copy(tiff, tiff + size);
    const TiffReader reader(copy.data(), copy.size(), *bigEndian);
    const size_t ifd0 = reader.u32(4);
    details.make = AsciiValue(reader, FindEntry(reader, ifd0, kMakeTag));
    details.model = AsciiValue(reader, FindEntry(reader, ifd0, kModelTag));
    // The date comes first from DateTimeOriginal in the EXIF sub-directory, then from IFD0's
    // DateTime when that is absent or no valid date, and stays empty when neither is one.
    if (const size_t exifPointer = FindEntry(reader, ifd0, kExifIfdTag); exifPointer != 0)
        details.taken = AsciiValue(reader, FindEntry(reader, reader.u32(exifPointer + 8), kDateTimeOriginalTag));
    if (!IsDate(details.taken))
        details.taken = AsciiValue(reader, FindEntry(reader, ifd0, kDateTimeTag));
    if (!IsDate(details.taken))
        details.taken.clear();
    return details;
}

std::string AppleContentIdentifier(const uint8_t *tiff, size_t size)
{
    const std::optional<bool> bigEndian = BigEndianTiff(tiff, size);
    if (!bigEndian)
        return {};
    std::vector<uint8_t> copy(tiff, tiff + size);
    const TiffReader reader(copy.data(), copy.size(), *bigEndian);
    const size_t exifPointer = FindEntry(reader, reader.u32(4), kExifIfdTag);
    if (exifPointer == 0)
        return {};
    const size_t note = FindEntry(reader, reader.u32(exifPointer + 8), kMakerNoteTag);
    if (note == 0)
        return {};
    const size_t noteSize = reader.u32(note + 4);
    const size_t noteAt = reader.u32(note + 8);
    // "Apple iOS\0", a version, then the byte order of its own directory, whose offsets
    // count from the note's start.
    constexpr size_t kHeader = 14;
    // Fourteen header bytes plus the directory's two-byte count must fit in the note, which must
    // lie wholly in the block; the memcmp includes the signature's NUL.
    if (noteSize < kHeader + 2 || !reader.has(noteAt, noteSize)
        || std::memcmp(reader.at(noteAt), "Apple iOS\0", 10) != 0)
        return {};
    const uint8_t *order = reader.at(noteAt + 12);
    if ((order[0] != 'M' || order[1] != 'M') && (order[0] != 'I' || order[1] != 'I'))
        return {};
    // The note gets its own reader so FindEntry and AsciiValue take offsets from the note's start;
    // its directory sits at 14, and tag 0x0011 is read only as ASCII.
    std::vector<uint8_t> noteBytes(reader.at(noteAt), reader.at(noteAt) + noteSize);
    const TiffReader noteReader(noteBytes.data(), noteBytes.size(), order[0] == 'M');
    constexpr uint16_t kContentIdentifierTag = 0x0011;
    return AsciiValue(noteReader, FindEntry(noteReader, kHeader, kContentIdentifierTag));
}

std::vector<uint8_t> JpegExifTiff(const uint8_t *jpeg, size_t size)
{
    // A JPEG starts with SOI, FF D8; segments follow as FF, a marker byte and a big-endian length
    // counting its own two bytes.
    if (jpeg == nullptr || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return {};
    size_t at = 2;
    while (at + 4 <= size && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        // SOS starts the entropy-coded data and EOI ends the file, so no EXIF is sought past
        // either; a non-FF byte where a marker should be ends the walk too.
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        // The length must cover at least itself and stay inside the buffer.
        if (length < 2 || length > size - at - 2)
            break;
        // APP1 with the Exif identifier and room for an 8-byte TIFF header. For a segment at 2
        // with length 256, bytes 12 to 259, 248 in all, are returned.
        if (marker == 0xE1 && length >= 2 + 6 + 8 && std::memcmp(jpeg + at + 4, "Exif\0\0", 6) == 0)
            return std::vector<uint8_t>(jpeg + at + 10, jpeg + at + 2 + length);
        at += 2 + length;
    }
    return {};
}

ExifBlock ParseHeifExif(const uint8_t *data, size_t size)
{
    ExifBlock result;
    if (data == nullptr || size < 4)
        return result;
    // A HEIF Exif item begins with a big-endian count of bytes to skip, after these four, before
    // the TIFF header.
    const uint32_t headerOffset = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    size_t start = 4;
    // Tested before adding, so a huge offset cannot wrap start.
    if (headerOffset > size - 4)
        return result;
    start += headerOffset;
    // Some writers leave the JPEG-style "Exif\0\0" prefix in front of the TIFF header.
    if (size - start >= 6 && std::memcmp(data + start, "Exif\0\0", 6) == 0)
        start += 6;
    if (size - start < 8)
        return result;

    std::vector<uint8_t> tiff(data + start, data + size);
    const std::optional<bool> bigEndian = BigEndianTiff(tiff.data(), tiff.size());
    if (!bigEndian)
        return result;

    TiffReader reader(tiff.data(), tiff.size(), *bigEndian);
    const uint32_t ifd0 = reader.u32(4);
    // IFD0 must lie after the header, with its entries and the four-byte next-directory offset
    // inside the block.
    if (ifd0 < 8 || !reader.has(ifd0, 2))
        return result;
    const uint16_t entryCount = reader.u16(ifd0);
    if (!reader.has(ifd0 + 2, size_t(entryCount) * 12 + 4))
        return result;

    for (uint16_t i = 0; i < entryCount; ++i) {
        const size_t entry = ifd0 + 2 + size_t(i) * 12;
        if (reader.u16(entry) != kOrientationTag)
            continue;
        // A SHORT with count 1 sits in the first two bytes of the value field.
        if (reader.u16(entry + 2) != kTypeShort || reader.u32(entry + 4) != 1)
            return result;
        // An Orientation that is not one SHORT has returned an empty block. A value outside 1..8
        // is not recorded but is still overwritten with 1, so the block handed on never asks for a
        // turn.
        const uint16_t orientation = reader.u16(entry + 8);
        if (orientation >= 1 && orientation <= 8)
            result.orientation = orientation;
        reader.setU16(entry + 8, 1);
        break;
    }
    // A block without an Orientation entry is returned unchanged, with orientation left as
    // ExifBlock sets it.
    result.tiff = std::move(tiff);
    return result;
}

std::vector<uint8_t> FitExif(const std::vector<uint8_t> &tiff, size_t maxSize)
{
    if (tiff.size() <= maxSize)
        return tiff;
    // The first pass drops only maker note, offset-holding tags, unreadable entries and IFD1 with
    // its thumbnail; if that still does not fit, the second also drops every value over 1024
    // bytes. Empty when unparseable or still too large.
    for (size_t largestValue : {size_t(1) << 30, size_t(1024)}) {
        std::vector<uint8_t> rebuilt = Rebuild(tiff, largestValue);
        if (rebuilt.empty())
            return {};
        if (rebuilt.size() <= maxSize)
            return rebuilt;
    }
    return {};
}

bool RemoveLocation(std::vector<uint8_t> &tiff)
{
    const std::optional<bool> bigEndian = BigEndianTiff(tiff.data(), tiff.size());
    if (!bigEndian)
        return false;
    TiffReader reader(tiff.data(), tiff.size(), *bigEndian);
    const uint32_t ifd0 = reader.u32(4);
    if (!reader.has(ifd0, 2))
        return false;
    const uint16_t count = reader.u16(ifd0);
    // The next-directory offset after the entries moves up with them.
    if (!reader.has(ifd0 + 2, size_t(count) * 12 + 4))
        return false;
    // Only the first GPS pointer in IFD0 is removed; a block without one stays as it is and still
    // gives true, false meaning no TIFF data or an IFD0 out of bounds.
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = ifd0 + 2 + size_t(i) * 12;
        if (reader.u16(entry) != kGpsIfdTag)
            continue;
        const uint32_t gps = reader.u32(entry + 8);
        if (reader.has(gps, 2)) {
            const uint16_t gpsCount = reader.u16(gps);
            const size_t gpsEnd =
                reader.has(gps + 2, size_t(gpsCount) * 12) ? gps + 2 + size_t(gpsCount) * 12 : gps + 2;
            // GPS values over four bytes are zeroed where they lie, then the GPS directory's count
            // and entries; when the entries run past the block, only the count is zeroed.
            for (size_t at = gps + 2; at < gpsEnd; at += 12) {
                const size_t typeSize = TypeSize(reader.u16(at + 2));
                const uint32_t valueCount = reader.u32(at + 4);
                if (typeSize == 0 || valueCount > tiff.size() / typeSize)
                    continue;
                const size_t size = typeSize * valueCount;
                const uint32_t valueAt = reader.u32(at + 8);
                if (size > 4 && reader.has(valueAt, size))
                    std::fill_n(tiff.begin() + ptrdiff_t(valueAt), size, uint8_t(0));
            }
            std::fill(tiff.begin() + ptrdiff_t(gps), tiff.begin() + ptrdiff_t(gpsEnd), uint8_t(0));
        }
        // The later entries and the next-directory offset move up one slot and the freed 12 bytes
        // are zeroed, so the block keeps its size. With count 5 and GPS at index 1, bytes ifd0 +
        // 26 to ifd0 + 66 move to ifd0 + 14, ifd0 + 54 to ifd0 + 66 become 0, and the count
        // becomes 4.
        const size_t end = ifd0 + 2 + size_t(count) * 12 + 4;
        std::copy(tiff.begin() + ptrdiff_t(entry + 12), tiff.begin() + ptrdiff_t(end), tiff.begin() + ptrdiff_t(entry));
        std::fill(tiff.begin() + ptrdiff_t(end - 12), tiff.begin() + ptrdiff_t(end), uint8_t(0));
        reader.setU16(ifd0, uint16_t(count - 1));
        return true;
    }
    return true;
}

} // namespace corvex
