/*
 * Turns a JPEG and an MP4 into one Motion Photo. XmpPlace walks the JPEG's leading segments to
 * find where a new APP1 segment fits, and MotionPhotoXmp builds the packet that carries the
 * video's length. MotionPhotoJpeg inserts that packet there and appends the MP4 after the JPEG's
 * last byte.
 */
#include "convert/MotionPhoto.h"

namespace {

// The explicit length 29 keeps the trailing NUL, which ends the signature inside the segment.
const QByteArray kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

// Where the XMP segment goes: after the leading APP0 (JFIF) and EXIF APP1 segments; -1 when
// the segments before the picture data cannot be read.
qsizetype XmpPlace(const QByteArray &jpeg)
{
    // Requires the start-of-image marker FF D8 and room for at least one segment header.
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return -1;
    qsizetype at = 2;
    // Each segment is FF, a marker byte and a big-endian length that counts its own two bytes; a
    // length of 16 at offset 2 moves the walk to offset 20.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        const qsizetype length = qsizetype(uchar(jpeg[at + 2])) << 8 | uchar(jpeg[at + 3]);
        // A length under 2 or one running past the data means the segments cannot be read.
        if (length < 2 || at + 2 + length > jpeg.size())
            return -1;
        // An APP1 counts as EXIF only with the "Exif\0\0" header, so any other APP1 stops the walk
        // and the XMP goes before it.
        const bool exif = marker == 0xE1 && jpeg.mid(at + 4, 6) == QByteArray("Exif\0\0", 6);
        if (marker != 0xE0 && !exif)
            return at;
        at += 2 + length;
    }
    // The walk also stops at a byte that is not FF; that place is accepted only when 4 bytes
    // remain after it.
    return at + 4 <= jpeg.size() ? at : -1;
}

} // namespace

QByteArray MotionPhotoXmp(qint64 mp4Length, qint64 presentationUs)
{
    // The video item's Length is the MP4's byte count, and MotionPhotoJpeg appends the MP4 last,
    // so the video is the file's final mp4Length bytes.
    return QByteArrayLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                             "  <rdf:Description rdf:about=\"\"\n"
                             "    xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"\n"
                             "    xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
                             "    xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
                             "   GCamera:MotionPhoto=\"1\"\n"
                             "   GCamera:MotionPhotoVersion=\"1\"\n"
                             "   GCamera:MotionPhotoPresentationTimestampUs=\"")
           + QByteArray::number(presentationUs)
           + QByteArrayLiteral("\">\n"
                               "   <Container:Directory>\n"
                               "    <rdf:Seq>\n"
                               "     <rdf:li rdf:parseType=\"Resource\">\n"
                               "      <Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\""
                               " Item:Length=\"0\" Item:Padding=\"0\"/>\n"
                               "     </rdf:li>\n"
                               "     <rdf:li rdf:parseType=\"Resource\">\n"
                               "      <Container:Item Item:Mime=\"video/mp4\" Item:Semantic=\"MotionPhoto\""
                               " Item:Length=\"")
           + QByteArray::number(mp4Length)
           + QByteArrayLiteral("\" Item:Padding=\"0\"/>\n"
                               "     </rdf:li>\n"
                               "    </rdf:Seq>\n"
                               "   </Container:Directory>\n"
                               "  </rdf:Description>\n"
                               " </rdf:RDF>\n"
                               "</x:xmpmeta>\n"
                               "<?xpacket end=\"w\"?>");
}

QByteArray MotionPhotoJpeg(const QByteArray &jpeg, const QByteArray &mp4, qint64 presentationUs)
{
    const qsizetype place = XmpPlace(jpeg);
    if (place < 0)
        return {};
    const QByteArray payload = kXmpSignature + MotionPhotoXmp(mp4.size(), presentationUs);
    // The segment length counts the two length bytes plus the payload: a 1000-byte payload gives
    // 1002, written as 0x03 0xEA.
    const qsizetype length = payload.size() + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    QByteArray result;
    result.reserve(jpeg.size() + segment.size() + mp4.size());
    // The order is the JPEG's head, the new segment, the rest of the JPEG, then the MP4.
    result.append(jpeg.left(place)).append(segment).append(jpeg.mid(place)).append(mp4);
    return result;
}
