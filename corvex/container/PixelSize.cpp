/*
 * Scales a size down to a longest side and rewrites the PixelXDimension and PixelYDimension
 * entries of an EXIF block in place. TiffData reads and writes integers in the block's byte order
 * and finds a tag's entry in a directory. ExifDirectory follows the first directory's Exif pointer
 * (0x8769), and Dimension and SetDimension read and write single-value SHORT or LONG entries
 * there.
 */
#include "corvex/container/PixelSize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace corvex {

PixelSize FitLongestSide(PixelSize size, int maxSide)
{
    const int longer = std::max(size.width, size.height);
    // A maxSide of zero or less means no limit.
    if (maxSide <= 0 || longer <= maxSide)
        return size;
    const double factor = double(maxSide) / longer;
    const auto side = [&](int length) {
        // The longer side gets maxSide exactly, free of rounding: 4000 x 3000 fitted to 1000 gives
        // factor 0.25 and 1000 x 750, and 10000 x 1 gives 1000 x 1 rather than 0.
        return length == longer ? maxSide : std::max(1, int(std::lround(length * factor)));
    };
    return {side(size.width), side(size.height)};
}

namespace {

class TiffData
{
public:
    // Holds a reference, so the vector must outlive this object; anything but "II" with at least 8
    // bytes reads as big-endian.
    explicit TiffData(std::vector<uint8_t> &bytes)
        : m_bytes(bytes), m_littleEndian(bytes.size() >= 8 && bytes[0] == 'I' && bytes[1] == 'I')
    {}

    bool fits(size_t at, size_t length) const { return at <= m_bytes.size() && length <= m_bytes.size() - at; }
    // Reads unchecked; each call in this file falls within the 8-byte header or a 12-byte entry
    // that entry() checked.
    uint32_t get(size_t at, int length) const
    {
        uint32_t value = 0;
        for (int index = 0; index < length; ++index) {
            // Bytes are folded most significant first, so little-endian walks back from the last
            // byte: bytes 01 02 with length 2 give 0x0201.
            const uint8_t byte = m_bytes[at + size_t(m_littleEndian ? length - 1 - index : index)];
            value = value << 8 | byte;
        }
        return value;
    }
    void set(size_t at, int length, uint32_t value)
    {
        for (int index = 0; index < length; ++index) {
            // The value's lowest byte goes to the first place for little-endian and to the last
            // for big-endian.
            const size_t place = at + size_t(m_littleEndian ? index : length - 1 - index);
            m_bytes[place] = uint8_t(value >> (8 * index));
        }
    }
    // The place of the tag's 12-byte entry in the directory at offset, or 0.
    size_t entry(size_t directory, uint16_t tag) const
    {
        if (!fits(directory, 2))
            return 0;
        const uint32_t count = get(directory, 2);
        // Entries are 12 bytes each after a 2-byte count; 0 can never be a real entry's place, as
        // the header takes bytes 0 to 7.
        for (uint32_t index = 0; index < count; ++index) {
            const size_t at = directory + 2 + size_t(index) * 12;
            if (!fits(at, 12))
                return 0;
            if (get(at, 2) == tag)
                return at;
        }
        return 0;
    }

private:
    std::vector<uint8_t> &m_bytes;
    bool m_littleEndian;
};

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

void SetDimension(TiffData &tiff, size_t directory, uint16_t tag, int value)
{
    const size_t at = tiff.entry(directory, tag);
    // Only an entry holding exactly one value is changed; a SHORT too small for the value, or any
    // other type, stays as it is.
    if (at == 0 || tiff.get(at + 4, 4) != 1)
        return;
    const uint32_t type = tiff.get(at + 2, 2);
    if (type == kTypeShort && value <= 0xFFFF)
        tiff.set(at + 8, 2, uint32_t(value));
    else if (type == kTypeLong)
        tiff.set(at + 8, 4, uint32_t(value));
}

// The value of a one-number SHORT or LONG entry, or -1.
int64_t Dimension(const TiffData &tiff, size_t directory, uint16_t tag)
{
    const size_t at = tiff.entry(directory, tag);
    if (at == 0 || tiff.get(at + 4, 4) != 1)
        return -1;
    const uint32_t type = tiff.get(at + 2, 2);
    if (type == kTypeShort)
        return tiff.get(at + 8, 2);
    if (type == kTypeLong)
        return tiff.get(at + 8, 4);
    return -1;
}

// The Exif directory's offset, or 0 when the block has none that can be read.
size_t ExifDirectory(const std::vector<uint8_t> &bytes, const TiffData &tiff)
{
    if (bytes.size() < 8 || !(bytes[0] == bytes[1] && (bytes[0] == 'I' || bytes[0] == 'M')))
        return 0;
    const size_t exifPointer = tiff.entry(tiff.get(4, 4), 0x8769);
    // The pointer entry's value field holds the Exif directory's offset.
    return exifPointer == 0 ? 0 : tiff.get(exifPointer + 8, 4);
}

} // namespace

void SetTurnedExifPixelSize(std::vector<uint8_t> &bytes, PixelSize picture)
{
    // A square picture reads the same with its sides swapped, so there is nothing to turn.
    if (picture.width == picture.height)
        return;
    TiffData tiff(bytes);
    const size_t exifDirectory = ExifDirectory(bytes, tiff);
    // Only a record reading height x width is turned: for an upright 3000 x 4000 picture, 4000 x
    // 3000 becomes 3000 x 4000; a missing tag gives -1 and stops here.
    if (exifDirectory == 0 || Dimension(tiff, exifDirectory, 0xA002) != picture.height
        || Dimension(tiff, exifDirectory, 0xA003) != picture.width)
        return;
    SetDimension(tiff, exifDirectory, 0xA002, picture.width);
    SetDimension(tiff, exifDirectory, 0xA003, picture.height);
}

void SetExifPixelSize(std::vector<uint8_t> &bytes, PixelSize size)
{
    TiffData tiff(bytes);
    const size_t exifDirectory = ExifDirectory(bytes, tiff);
    if (exifDirectory == 0)
        return;
    // Each tag is set on its own, so a block holding only one of them has just that one changed.
    SetDimension(tiff, exifDirectory, 0xA002, size.width);
    SetDimension(tiff, exifDirectory, 0xA003, size.height);
}

} // namespace corvex
