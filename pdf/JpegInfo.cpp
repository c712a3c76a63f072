/*
 * Scans a JPEG's marker segments from the start-of-image marker up to the first scan or the end of
 * image, without decoding pixels. It collects the frame size and component count, the JFIF density
 * and the APP2 ICC profile chunks. ReadJpegInfo walks the segments one at a time and keeps the ICC
 * chunks by sequence number. It joins them only when every chunk of the announced count arrived
 * exactly once. CheckedProfile then keeps the joined profile only when its header matches its size
 * and the image's component count.
 */
#include "pdf/JpegInfo.h"

#include <map>

namespace {

// Reads two bytes as one unsigned big-endian value, 0..65535; bytes 0x01 0x2C give 300.
int BigEndian16(const uchar *p)
{
    return (p[0] << 8) | p[1];
}

// Each byte is widened to quint32 before shifting, so a top byte of 0x80 or more cannot overflow a
// signed int.
quint32 BigEndian32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

bool IsStartOfFrame(uchar marker)
{
    // C4 (huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// ICC.1 header: declared size at 0, colour space at 16, 'acsp' at 36.
QByteArray CheckedProfile(const QByteArray &profile, int components)
{
    // A profile header alone is 128 bytes, so anything shorter cannot be checked and is dropped.
    if (profile.size() < 128)
        return {};
    const auto *header = reinterpret_cast<const uchar *>(profile.constData());
    // The declared size must equal the joined bytes exactly, so a chunk with too few or too many
    // bytes makes the profile fail here.
    if (BigEndian32(header) != quint32(profile.size()) || profile.mid(36, 4) != "acsp")
        return {};
    const QByteArray colourSpace = profile.mid(16, 4);
    const bool fits = (components == 3 && colourSpace == "RGB ") || (components == 1 && colourSpace == "GRAY")
                      || (components == 4 && colourSpace == "CMYK");
    return fits ? profile : QByteArray();
}

} // namespace

std::optional<JpegInfo> ReadJpegInfo(QByteArrayView jpeg)
{
    const auto *data = reinterpret_cast<const uchar *>(jpeg.data());
    const qsizetype size = jpeg.size();
    // Every JPEG starts with the FF D8 start-of-image marker; data shorter than a marker and one
    // length field, or with any other start, is rejected.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;

    JpegInfo info;
    bool sawJfif = false;
    std::map<int, QByteArray> iccChunks;
    int iccChunkCount = 0;
    bool iccConsistent = true;

    qsizetype pos = 2;
    // pos always points at a marker's FF byte; a marker plus its length field needs four bytes, so
    // fewer remaining bytes end the loop.
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return std::nullopt;
        const uchar marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length field
            pos += 2;
            continue;
        }
        // The scan header (DA) or end of image (D9) ends the header part; nothing after it is
        // read.
        if (marker == 0xDA || marker == 0xD9)
            break;
        const int length = BigEndian16(data + pos + 2);
        // The length counts itself but not the marker, so a segment spans 2 + length bytes from
        // pos; a length below 2, or one running past the data, rejects the file.
        if (length < 2 || pos + 2 + length > size)
            return std::nullopt;
        const uchar *segment = data + pos + 4;
        const int segmentSize = length - 2;
        const QByteArrayView payload(segment, segmentSize);

        // Only the first JFIF APP0 segment is used; its unit byte is at offset 7, and the X and Y
        // densities follow as 16-bit values.
        if (marker == 0xE0 && !sawJfif && segmentSize >= 12 && payload.first(5) == QByteArrayView("JFIF\0", 5)) {
            sawJfif = true;
            const int units = segment[7];
            const int xDensity = BigEndian16(segment + 8);
            const int yDensity = BigEndian16(segment + 10);
            // Unit 1 is dots per inch and unit 2 dots per centimetre, so 118 dots/cm becomes 118 x
            // 2.54 = 299.72 dpi; unit 0 (aspect ratio only) leaves 0.
            const double perInch = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
            info.horizontalDpi = xDensity * perInch;
            info.verticalDpi = yDensity * perInch;
        } else if (marker == 0xE2 && segmentSize > 14 && payload.first(12) == QByteArrayView("ICC_PROFILE\0", 12)) {
            // After the 12-byte tag come the 1-based sequence number and the total chunk count.
            // The first chunk sets the count that all later chunks must repeat; a different count,
            // or a sequence out of range or repeated, spoils the whole profile.
            const int sequence = segment[12];
            const int count = segment[13];
            if (iccChunkCount == 0)
                iccChunkCount = count;
            if (count != iccChunkCount || sequence < 1 || sequence > count || iccChunks.count(sequence))
                iccConsistent = false;
            else
                iccChunks[sequence] = QByteArray(reinterpret_cast<const char *>(segment + 14), segmentSize - 14);
        } else if (IsStartOfFrame(marker) && info.components == 0) {
            if (segmentSize < 6)
                return std::nullopt;
            // The frame header is a precision byte, then height, width and the component count.
            info.height = BigEndian16(segment + 1);
            info.width = BigEndian16(segment + 3);
            info.components = segment[5];
        }
        pos += 2 + length;
    }

    // Without a frame header, width, height and components stay 0 and fail here; only 1-, 3- and
    // 4-component images are accepted.
    if (info.width <= 0 || info.height <= 0 || (info.components != 1 && info.components != 3 && info.components != 4))
        return std::nullopt;

    // The map iterates in sequence order, so joining restores the profile. With a count of 3 and
    // only chunks 1 and 3, the map size is 2 and no profile is kept.
    if (iccConsistent && iccChunkCount > 0 && int(iccChunks.size()) == iccChunkCount) {
        QByteArray profile;
        for (const auto &[sequence, chunk] : iccChunks)
            profile += chunk;
        info.iccProfile = CheckedProfile(profile, info.components);
    }
    return info;
}
