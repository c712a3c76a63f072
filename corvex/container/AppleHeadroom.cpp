/*
 * Turns two numbers from an Apple maker note inside an EXIF block's TIFF data into a linear
 * headroom factor. ReadAppleHdrTags follows IFD0 to the EXIF sub-directory and its maker note,
 * checks the note's "Apple iOS" header, then reads the note's own directory with a second Fields
 * reader whose offsets count from the note's start. AppleHeadroom uses only the values read, so
 * the tags can be read once and the headroom derived later.
 */
#include "corvex/container/AppleHeadroom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvex {

namespace {

// Reads one byte order's fields within [data, data + size); a read past the end gives 0
// and marks the reader failed.
class Fields
{
public:
    Fields(const uint8_t *data, size_t size, bool bigEndian) : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    uint32_t read(size_t offset, size_t bytes)
    {
        // Testing offset first keeps m_size - offset from wrapping; with size 10, a 4-byte read at
        // 7 fails and one at 6 passes. A failure stays set, so several reads can be checked with
        // one failed().
        if (offset > m_size || m_size - offset < bytes) {
            m_failed = true;
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            // Big-endian takes the bytes in order, little-endian last to first: bytes 12 34 give
            // 0x1234 or 0x3412.
            const uint32_t byte = m_data[offset + (m_bigEndian ? i : bytes - 1 - i)];
            value = value << 8 | byte;
        }
        return value;
    }
    uint32_t u16(size_t offset) { return read(offset, 2); }
    uint32_t u32(size_t offset) { return read(offset, 4); }
    bool failed() const { return m_failed; }

    // The 12-byte entry of tag in the directory at offset; 0 when absent.
    size_t entry(size_t directory, uint16_t tag)
    {
        // A failed count read gives 0, so the loop does not run. A found entry lies at directory +
        // 2 or later, so 0 can mean absent.
        const uint32_t count = u16(directory);
        for (uint32_t i = 0; i < count && !m_failed; ++i) {
            const size_t at = directory + 2 + size_t(i) * 12;
            if (u16(at) == tag)
                return at;
        }
        return 0;
    }

    // A single number of an entry, whatever its numeric type; none for other types.
    std::optional<double> number(size_t entry)
    {
        // TIFF field types: SHORT (3), LONG (4) and SLONG (9) sit in the entry's value field;
        // RATIONAL (5) and SRATIONAL (10) are two words at the offset it holds; FLOAT (11) is its
        // four bytes taken as a host float. The count is not read: the first value is used.
        const uint32_t type = u16(entry + 2);
        const size_t valueAt = u32(entry + 8);
        switch (type) {
        case 3:
            return double(u16(entry + 8));
        case 4:
            return double(u32(entry + 8));
        case 9:
            return double(int32_t(u32(entry + 8)));
        case 5:
        case 10: {
            const uint32_t numerator = u32(valueAt);
            const uint32_t denominator = u32(valueAt + 4);
            if (m_failed || denominator == 0)
                return std::nullopt;
            return type == 5 ? double(numerator) / double(denominator)
                             : double(int32_t(numerator)) / double(int32_t(denominator));
        }
        case 11: {
            const uint32_t bits = u32(entry + 8);
            float value;
            std::memcpy(&value, &bits, 4);
            return double(value);
        }
        default:
            return std::nullopt;
        }
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    bool m_bigEndian;
    bool m_failed = false;
};

std::optional<bool> ByteOrder(const uint8_t *data, size_t size)
{
    if (size < 2)
        return std::nullopt;
    if (data[0] == 'M' && data[1] == 'M')
        return true;
    if (data[0] == 'I' && data[1] == 'I')
        return false;
    return std::nullopt;
}

} // namespace

std::optional<AppleHdrTags> ReadAppleHdrTags(const uint8_t *tiff, size_t size)
{
    const std::optional<bool> bigEndian = ByteOrder(tiff, size);
    if (!bigEndian)
        return std::nullopt;
    Fields block(tiff, size, *bigEndian);
    const size_t exifPointer = block.entry(block.u32(4), 0x8769);
    if (exifPointer == 0)
        return std::nullopt;
    const size_t makerNote = block.entry(block.u32(exifPointer + 8), 0x927C);
    if (makerNote == 0 || block.failed())
        return std::nullopt;
    const size_t noteSize = block.u32(makerNote + 4);
    const size_t noteAt = block.u32(makerNote + 8);
    if (block.failed() || noteAt > size || size - noteAt < noteSize)
        return std::nullopt;
    // "Apple iOS\0", a two-byte version, the byte order, then one directory whose value
    // offsets count from the note's start.
    const uint8_t *note = tiff + noteAt;
    constexpr char kSignature[] = "Apple iOS";
    // sizeof includes the NUL, so ten bytes are compared; 16 bytes cover signature, version, byte
    // order and the entry count at 14.
    if (noteSize < 16 || std::memcmp(note, kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    const std::optional<bool> noteOrder = ByteOrder(note + 12, 2);
    if (!noteOrder)
        return std::nullopt;
    Fields fields(note, noteSize, *noteOrder);
    const size_t headroomEntry = fields.entry(14, 0x0021);
    if (headroomEntry == 0)
        return std::nullopt;
    AppleHdrTags tags;
    const std::optional<double> tag33 = fields.number(headroomEntry);
    // Tag 0x0021 must give a finite number. Tag 0x0030 may be absent, leaving 0, but if present
    // and unreadable the whole result is dropped.
    if (!tag33 || fields.failed() || !std::isfinite(*tag33))
        return std::nullopt;
    tags.tag33 = *tag33;
    if (const size_t gainEntry = fields.entry(14, 0x0030); gainEntry != 0) {
        const std::optional<double> tag48 = fields.number(gainEntry);
        if (!tag48 || fields.failed() || !std::isfinite(*tag48))
            return std::nullopt;
        tags.tag48 = *tag48;
    }
    return tags;
}

double AppleHeadroom(const AppleHdrTags &tags)
{
    double stops;
    if (tags.tag33 < 1.0)
        stops = tags.tag48 <= 0.01 ? -20.0 * tags.tag48 + 1.8 : -0.101 * tags.tag48 + 1.601;
    else
        stops = tags.tag48 <= 0.01 ? -70.0 * tags.tag48 + 3.0 : -0.303 * tags.tag48 + 2.303;
    // Raising negative stops to 0 makes the factor at least 1. For tag33 0.5 and tag48 0.005: -20
    // * 0.005 + 1.8 = 1.7 stops, about 3.25; for tag33 2 and tag48 0.1: 2.2727 stops, about 4.83.
    return std::exp2(std::max(stops, 0.0));
}

} // namespace corvex
