/*
 * Takes the payload of a HEIF Exif item, whose first four bytes give a big-endian offset to the
 * TIFF header, and returns a copy of the TIFF data from that header to the end. TiffReader reads
 * and patches that copy in the byte order its header names. The Orientation entry of the first
 * IFD, when it is a single SHORT, is returned in orientation if it lies in 1..8, and is set to 1
 * in the copy.
 */
#include "corvex/ExifBlock.h"

#include <cstring>

namespace corvex {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

class TiffReader
{
public:
    TiffReader(uint8_t *data, size_t size, bool bigEndian) : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    // Written as two comparisons so that offset + length cannot overflow: offset 10 with length 4
    // passes only when m_size is at least 14.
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

} // namespace

ExifBlock ParseHeifExif(const uint8_t *data, size_t size)
{
    ExifBlock result;
    if (data == nullptr || size < 4)
        return result;
    const uint32_t headerOffset = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    size_t start = 4;
    // Compared against size - 4 rather than adding first; size >= 4 keeps that from wrapping, and
    // start then never exceeds size.
    if (headerOffset > size - 4)
        return result;
    start += headerOffset;
    // Some writers leave the JPEG-style "Exif\0\0" prefix in front of the TIFF header.
    if (size - start >= 6 && std::memcmp(data + start, "Exif\0\0", 6) == 0)
        start += 6;
    if (size - start < 8)
        return result;

    std::vector<uint8_t> tiff(data + start, data + size);
    bool bigEndian;
    if (std::memcmp(tiff.data(), "MM\0*", 4) == 0)
        bigEndian = true;
    else if (std::memcmp(tiff.data(), "II*\0", 4) == 0)
        bigEndian = false;
    else
        return result;

    TiffReader reader(tiff.data(), tiff.size(), bigEndian);
    const uint32_t ifd0 = reader.u32(4);
    // Offsets below 8 would point into the TIFF header itself.
    if (ifd0 < 8 || !reader.has(ifd0, 2))
        return result;
    const uint16_t entryCount = reader.u16(ifd0);
    // Each entry is 12 bytes and a four-byte next-IFD offset follows, so 3 entries need 42 bytes
    // after the count; with this checked once, the loop reads its entries without further bounds
    // checks.
    if (!reader.has(ifd0 + 2, size_t(entryCount) * 12 + 4))
        return result;

    for (uint16_t i = 0; i < entryCount; ++i) {
        const size_t entry = ifd0 + 2 + size_t(i) * 12;
        if (reader.u16(entry) != kOrientationTag)
            continue;
        // A SHORT with count 1 sits in the first two bytes of the value field.
        if (reader.u16(entry + 2) != kTypeShort || reader.u32(entry + 4) != 1)
            return result;
        const uint16_t orientation = reader.u16(entry + 8);
        if (orientation >= 1 && orientation <= 8)
            result.orientation = orientation;
        // Written whatever value was found, even one outside 1..8, so the returned copy reads as
        // normal orientation.
        reader.setU16(entry + 8, 1);
        break;
    }
    result.tiff = std::move(tiff);
    return result;
}

} // namespace corvex
