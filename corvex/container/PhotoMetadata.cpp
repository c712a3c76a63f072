/*
 * Gathers what an output carries besides pixels: a colour profile from ICC data or an nclx
 * description, a HEIF item's or JPEG's EXIF block, and the XMP packet with a lookup for one
 * property. ReadFileXmp and ReadFileExif tell a JPEG by its first two bytes and walk only its
 * first megabyte. Any other file is read as HEIF boxes through ReadHeifMeta, with items read by
 * ReadItemData. Both functions rewind the stream to byte 0 before reading the file's contents.
 */
#include "corvex/container/PhotoMetadata.h"

#include <algorithm>
#include <cstring>

namespace corvex {

std::vector<uint8_t> ColourProfile(const uint8_t *iccData, size_t iccSize, const std::optional<NclxColour> &nclx)
{
    // ICC data of 16 MiB or more is not even validated; a refused or empty profile falls through
    // to the nclx description.
    if (iccData != nullptr && iccSize > 0 && iccSize < (16u << 20)) {
        std::vector<uint8_t> icc = ValidatedIccProfile(iccData, iccSize);
        if (!icc.empty())
            return icc;
    }
    if (!nclx)
        return {};
    const NclxColour &colour = *nclx;
    // A zero y chromaticity gives no profile: code 10 of NclxColourFor has a red y of 0, so it
    // never gets a built one.
    if (colour.redY <= 0 || colour.greenY <= 0 || colour.blueY <= 0 || colour.whiteY <= 0 || IsSrgbLike(colour))
        return {};
    return BuildIccProfile(colour);
}

std::optional<NclxColour> NclxColourFor(const HeifColour::Nclx &nclx)
{
    struct Primaries
    {
        float redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
    };
    Primaries p;
    // Codes 6 and 7 share one table, and codes 11 and 12 differ only in the white point; any other
    // code gives no colour, leaving ColourProfile only the ICC data.
    switch (nclx.primaries) {
    case 1:
        p = {0.640f, 0.330f, 0.300f, 0.600f, 0.150f, 0.060f, 0.3127f, 0.3290f};
        break;
    case 4:
        p = {0.67f, 0.33f, 0.21f, 0.71f, 0.14f, 0.08f, 0.310f, 0.316f};
        break;
    case 5:
        p = {0.64f, 0.33f, 0.29f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
        break;
    case 6:
    case 7:
        p = {0.630f, 0.340f, 0.310f, 0.595f, 0.155f, 0.070f, 0.3127f, 0.3290f};
        break;
    case 8:
        p = {0.681f, 0.319f, 0.243f, 0.692f, 0.145f, 0.049f, 0.310f, 0.316f};
        break;
    case 9:
        p = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f};
        break;
    case 10:
        p = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.333333f, 0.33333f};
        break;
    case 11:
        p = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.314f, 0.351f};
        break;
    case 12:
        p = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f};
        break;
    case 22:
        p = {0.630f, 0.340f, 0.295f, 0.605f, 0.155f, 0.077f, 0.3127f, 0.3290f};
        break;
    default:
        return std::nullopt;
    }
    // The transfer code is passed through from the box unchanged.
    return NclxColour{p.redX, p.redY, p.greenX, p.greenY, p.blueX, p.blueY, p.whiteX, p.whiteY, nclx.transfer};
}

std::vector<uint8_t> BoxColourProfile(const HeifColour &colour)
{
    return ColourProfile(colour.icc, colour.iccSize, colour.nclx ? NclxColourFor(*colour.nclx) : std::nullopt);
}

std::vector<uint8_t> ProfileFor(std::vector<uint8_t> icc, bool grey)
{
    // Taken by value so the caller can move the vector in and have it cleared in place when its
    // colour space does not match.
    if (IccColourSpace(icc) != (grey ? 0x47524159u /* 'GRAY' */ : 0x52474220u /* 'RGB ' */))
        icc.clear();
    return icc;
}

ExifBlock ReadBoxExif(std::FILE *file, const HeifMeta &meta, uint32_t itemId)
{
    std::vector<uint8_t> data;
    const HeifItem *exifItem = ExifItemFor(meta, itemId);
    // No EXIF item for itemId, or a failed read, gives a default ExifBlock rather than an error.
    return exifItem != nullptr && ReadItemData(file, meta, *exifItem, data) ? ParseHeifExif(data.data(), data.size())
                                                                            : ExifBlock{};
}

std::string ReadFileXmp(std::FILE *file)
{
    uint8_t start[2] = {};
    // The second seek rewinds so that the segment walk or ReadHeifMeta starts at byte 0; a failed
    // seek or a short read gives an empty packet.
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(start, 1, 2, file) != 2 || std::fseek(file, 0, SEEK_SET) != 0)
        return {};
    if (start[0] == 0xFF && start[1] == 0xD8) {
        std::vector<uint8_t> head(1 << 20);
        head.resize(std::fread(head.data(), 1, head.size(), file));
        static const char kSignature[] = "http://ns.adobe.com/xap/1.0/";
        size_t at = 2;
        // Each segment is 0xFF, a marker byte and a big-endian length that counts itself but not
        // the marker, so the next one starts 2 + length on; the walk stops at start of scan (0xDA)
        // or at any byte that is not 0xFF.
        while (at + 4 <= head.size() && head[at] == 0xFF && head[at + 1] != 0xDA) {
            const size_t length = size_t(head[at + 2]) << 8 | head[at + 3];
            // A length below 2 or one running past the bytes read ends the walk instead of reading
            // out of range.
            if (length < 2 || length > head.size() - at - 2)
                break;
            // sizeof kSignature counts the terminating zero, so the NUL after the namespace must
            // match too; for a segment at 2 with length 100 the packet runs from byte 6 + sizeof
            // kSignature up to byte 104.
            if (head[at + 1] == 0xE1 && length >= 2 + sizeof kSignature
                && std::memcmp(head.data() + at + 4, kSignature, sizeof kSignature) == 0)
                return std::string(head.begin() + long(at + 4 + sizeof kSignature),
                                   head.begin() + long(at + 2 + length));
            at += 2 + length;
        }
        return {};
    }
    const HeifMeta meta = ReadHeifMeta(file);
    if (!meta.primary)
        return {};
    // The first 'mime' item in map order that describes the primary image, can be read and
    // contains "xmpmeta" wins.
    for (const auto &[id, item] : meta.items) {
        if (item.type != "mime"
            || std::find(item.describes.begin(), item.describes.end(), *meta.primary) == item.describes.end())
            continue;
        std::vector<uint8_t> data;
        if (!ReadItemData(file, meta, item, data))
            continue;
        std::string text(data.begin(), data.end());
        if (text.find("xmpmeta") != std::string::npos)
            return text;
    }
    return {};
}

std::string XmpValue(const std::string &packet, const std::string &name)
{
    // Searching for ":name" matches any prefix; a hit inside ":nameX" is skipped below, as X is
    // neither '>', a space nor '='.
    for (size_t at = packet.find(":" + name); at != std::string::npos; at = packet.find(":" + name, at + 1)) {
        size_t after = at + 1 + name.size();
        // Element form: <ns:Rating>5</ns:Rating> gives "5"; with no later '<' the search moves on.
        if (after < packet.size() && packet[after] == '>') {
            const size_t end = packet.find('<', after + 1);
            if (end != std::string::npos)
                return packet.substr(after + 1, end - after - 1);
            continue;
        }
        // Attribute form allows only spaces and newlines before '=' and none after it:
        // ns:Rating='5' gives "5".
        while (after < packet.size() && (packet[after] == ' ' || packet[after] == '\n'))
            ++after;
        if (after + 1 >= packet.size() || packet[after] != '=')
            continue;
        const char quote = packet[after + 1];
        if (quote != '"' && quote != '\'')
            continue;
        const size_t end = packet.find(quote, after + 2);
        if (end != std::string::npos)
            return packet.substr(after + 2, end - after - 2);
    }
    return {};
}

bool ReadFileExif(std::FILE *file, std::vector<uint8_t> &tiff)
{
    tiff.clear();
    uint8_t start[2] = {};
    // No seek precedes this read, so the two bytes come from the stream's current position; the
    // rewind lets JpegExifTiff and ReadHeifMeta start at byte 0.
    if (std::fread(start, 1, 2, file) != 2 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    if (start[0] == 0xFF && start[1] == 0xD8) {
        // The EXIF segment is among the first segments and at most 64 KB long.
        std::vector<uint8_t> head(1 << 20);
        head.resize(std::fread(head.data(), 1, head.size(), file));
        tiff = JpegExifTiff(head.data(), head.size());
        // True even when the JPEG has no EXIF: tiff is then empty.
        return true;
    }
    const HeifMeta meta = ReadHeifMeta(file);
    if (!meta.primary)
        return false;
    tiff = ReadBoxExif(file, meta, *meta.primary).tiff;
    return true;
}

} // namespace corvex
