/*
 * Builds a JPEG with an attached gain map. The map's samples are encoded as a greyscale JPEG in
 * memory through EncodeJpeg, given their own hdrgm XMP and ISO 21496-1 APP segments, and appended
 * after the base JPEG. The base gets three segments right after its existing APPn segments: an XMP
 * container directory, a version-only ISO segment and an MPF index. The MPF index's sizes and
 * offsets are worked out before it is written. TurnedGainMap and ScaledGainMap bring a map to the
 * base picture's orientation and size beforehand, and both carry params and isoMetadata over
 * unchanged.
 */
#include "corvex/encode/GainMapJpeg.h"

#include "corvex/encode/JpegWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvex {

namespace {

// Segment copies strlen + 1 bytes of the name, so the trailing NUL goes into the segment; the
// later sizeof kMpfName (4) counts that same NUL.
constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/"; // with its NUL
constexpr char kIsoName[] = "urn:iso:std:iso:ts:21496:-1";
constexpr char kMpfName[] = "MPF";

// Big-endian; only the low 16 bits of value are written.
void PutU16(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void PutU32(std::vector<uint8_t> &out, uint32_t value)
{
    PutU16(out, value >> 16);
    PutU16(out, value & 0xFFFF);
}

// An APPn segment: marker, length, the NUL-terminated name and the payload.
std::vector<uint8_t> Segment(int appN, const char *name, const std::vector<uint8_t> &payload)
{
    // Worked length: the name "MPF" gives nameSize 4, and a payload of 82 bytes gives a length
    // field of 88, which counts the field itself but not the two marker bytes.
    const size_t nameSize = std::strlen(name) + 1;
    std::vector<uint8_t> segment{0xFF, uint8_t(0xE0 + appN)};
    PutU16(segment, uint32_t(2 + nameSize + payload.size()));
    segment.insert(segment.end(), name, name + nameSize);
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

std::vector<uint8_t> Bytes(const std::string &text)
{
    return {text.begin(), text.end()};
}

std::string Number(double value)
{
    char text[32];
    // Six significant digits: 0.015625 stays "0.015625", 3.0 becomes "3".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The primary image's XMP: the gain map's version and the directory of both images.
std::vector<uint8_t> PrimaryXmp(size_t gainMapLength)
{
    // Item:Length is the size of the finished gain map JPEG, including its own XMP and ISO
    // segments, so the caller passes the size after those are inserted.
    return Bytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                 "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                 "<rdf:Description rdf:about=\"\""
                 " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
                 " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\""
                 " xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\">"
                 "<Container:Directory><rdf:Seq>"
                 "<rdf:li rdf:parseType=\"Resource\">"
                 "<Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/></rdf:li>"
                 "<rdf:li rdf:parseType=\"Resource\">"
                 "<Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\""
                 + std::to_string(gainMapLength)
                 + "\"/></rdf:li>"
                   "</rdf:Seq></Container:Directory>"
                   "</rdf:Description></rdf:RDF></x:xmpmeta>");
}

std::vector<uint8_t> GainMapXmp(const GainMapParams &p)
{
    // The values go out in log2 as params holds them, and the base is always declared the SDR
    // rendition.
    return Bytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                 "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                 "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\""
                 " hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\""
                 + Number(p.minLog2) + "\" hdrgm:GainMapMax=\"" + Number(p.maxLog2) + "\" hdrgm:Gamma=\""
                 + Number(p.gamma) + "\" hdrgm:OffsetSDR=\"" + Number(p.offsetSdr) + "\" hdrgm:OffsetHDR=\""
                 + Number(p.offsetHdr) + "\" hdrgm:HDRCapacityMin=\"" + Number(p.capacityMinLog2)
                 + "\" hdrgm:HDRCapacityMax=\"" + Number(p.capacityMaxLog2)
                 + "\" hdrgm:BaseRenditionIsHDR=\"False\"/>"
                   "</rdf:RDF></x:xmpmeta>");
}

// ISO 21496-1 metadata: minimum and writer version, then (full form only) the flags and each
// value as a numerator over a denominator. One channel, the base image's colour space, the
// map taking the SDR base towards HDR.
std::vector<uint8_t> IsoMetadata(const GainMapParams *p)
{
    std::vector<uint8_t> out;
    // Minimum version and writer version, both 0; with p null these four bytes are the whole
    // payload, the form the primary image carries.
    PutU16(out, 0);
    PutU16(out, 0);
    if (p == nullptr)
        return out;
    constexpr uint8_t kUseBaseColourSpace = 1u << 6;
    // Only bit 6 of the flags byte is set.
    out.push_back(kUseBaseColourSpace);
    constexpr double kDenominator = 1000000.0;
    const auto fraction = [&out](double value, bool isSigned) {
        // Each value becomes a numerator over 1000000, e.g. gamma 1 gives 1000000/1000000 and
        // minLog2 -0.5 gives -500000 stored as two's complement. The clamps saturate out-of-range
        // values instead of overflowing the conversion, and unsigned fields turn negatives into 0.
        const double n = std::round(value * kDenominator);
        PutU32(out, isSigned ? uint32_t(int32_t(std::clamp(n, -2147483647.0, 2147483647.0)))
                             : uint32_t(std::clamp(n, 0.0, 4294967295.0)));
        PutU32(out, uint32_t(kDenominator));
    };
    // The field order is fixed: both headrooms, then the gain minimum and maximum, gamma, and the
    // two offsets.
    fraction(p->capacityMinLog2, false); // base headroom
    fraction(p->capacityMaxLog2, false); // alternate headroom
    fraction(p->minLog2, true);
    fraction(p->maxLog2, true);
    fraction(p->gamma, false);
    fraction(p->offsetSdr, true);
    fraction(p->offsetHdr, true);
    return out;
}

// Where segments go in a JPEG: after its SOI and the APPn segments that follow it; 0 when
// it is no JPEG.
size_t AfterAppSegments(const std::vector<uint8_t> &jpeg)
{
    // 0 can never be a real position, because SOI takes bytes 0 and 1, so it doubles as the
    // failure value; a truncated APPn segment also yields 0.
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return 0;
    size_t at = 2;
    // The scan stops at the first marker that is not APP0 to APP15 (for example DQT). Example: SOI
    // followed by an APP0 of length 16 returns 2 + 2 + 16 = 20.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) {
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            return 0;
        at += 2 + length;
    }
    return at;
}

std::vector<uint8_t> Inserted(const std::vector<uint8_t> &jpeg, size_t at, const std::vector<uint8_t> &segments)
{
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + segments.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + ptrdiff_t(at));
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(at), jpeg.end());
    return out;
}

// The MPF index (CIPA DC-007) of a primary image and one more after it: a big-endian TIFF
// header and one directory (version, number of images, the entries). Offsets count from
// the TIFF header; the primary's offset is 0 by rule.
std::vector<uint8_t> MpfPayload(uint32_t primarySize, uint32_t secondarySize, uint32_t secondaryOffset)
{
    // Layout: 8-byte header, 2-byte count, three 12-byte entries, then a 4-byte next-directory
    // link. The MP entries therefore start at offset 50, as the MPEntry value says, and take two
    // 16-byte records (count 32).
    std::vector<uint8_t> out{'M', 'M', 0x00, 0x2A};
    PutU32(out, 8); // the directory follows the header
    PutU16(out, 3);
    const auto entry = [&out](uint16_t tag, uint16_t type, uint32_t count) {
        PutU16(out, tag);
        PutU16(out, type);
        PutU32(out, count);
    };
    entry(0xB000, 7, 4); // MPFVersion
    // A type-7 value of count 4 fits in the entry's 4-byte field, so the version is written
    // inline.
    out.insert(out.end(), {'0', '1', '0', '0'});
    entry(0xB001, 4, 1); // NumberOfImages
    PutU32(out, 2);
    entry(0xB002, 7, 32); // MPEntry, after the directory
    PutU32(out, 8 + 2 + 3 * 12 + 4);
    PutU32(out, 0); // no next directory
    PutU32(out, 0x030000); // baseline primary image, JPEG
    PutU32(out, primarySize);
    PutU32(out, 0);
    // This word covers both 16-bit dependent-image fields of the primary's entry.
    PutU32(out, 0);
    PutU32(out, 0); // a JPEG of no declared MP type
    PutU32(out, secondarySize);
    PutU32(out, secondaryOffset);
    // Dependent-image fields of the second entry.
    PutU32(out, 0);
    return out;
}

// Rows come straight from samples with a stride equal to width; it holds a reference, so the map
// must outlive the encode.
class PlaneRows : public RowSource
{
public:
    explicit PlaneRows(const GainMap &map) : m_map(map) {}
    const uint8_t *row(int y) override { return m_map.samples.data() + size_t(y) * size_t(m_map.width); }

private:
    const GainMap &m_map;
};

std::vector<uint8_t> EncodeGrey(const GainMap &map, int quality)
{
    PlaneRows rows(map);
    JpegJob job;
    job.width = map.width;
    job.height = map.height;
    job.components = 1;
    job.quality = quality;
    job.rows = &rows;
    char *buffer = nullptr;
    size_t size = 0;
    // The buffer and size from open_memstream are only final after fclose, so the copy happens
    // after closing, and the buffer is freed on every path past this point.
    std::FILE *stream = ::open_memstream(&buffer, &size);
    if (stream == nullptr)
        return {};
    const bool encoded = EncodeJpeg(job, stream);
    const bool closed = std::fclose(stream) == 0;
    std::vector<uint8_t> jpeg;
    if (encoded && closed)
        jpeg.assign(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

// Weights of an area average of source samples for each of count targets.
struct Span
{
    int first;
    std::vector<float> weights;
};

std::vector<Span> Spans(int source, int target)
{
    // Example 5 → 2: scale 2.5, target 0 covers [0, 2.5) with weights 0.4, 0.4, 0.2, and target 1
    // starts at 2 with 0.2, 0.4, 0.4. Upscaling 2 → 5: target 2 covers [0.8, 1.2) with weights
    // 0.5, 0.5. Each span's weights sum to 1.
    std::vector<Span> spans(static_cast<size_t>(target));
    const double scale = double(source) / double(target);
    for (int i = 0; i < target; ++i) {
        const double start = i * scale;
        const double end = std::min(double(source), (i + 1) * scale);
        Span &span = spans[size_t(i)];
        // The clamp keeps first inside the source if rounding puts start at the source's end.
        span.first = std::min(int(start), source - 1);
        for (int s = span.first; s < source && s < end; ++s) {
            const double covered = std::min(end, s + 1.0) - std::max(start, double(s));
            span.weights.push_back(float(covered / (end - start)));
        }
    }
    return spans;
}

} // namespace

// quarterTurns 1 turns anticlockwise, 2 turns half-way, and any other non-zero value uses the
// three-quarter mapping. Example w = 3, h = 2, one turn: the top-left sample lands at row 2,
// column 0, the bottom-left of the 2-wide result.
GainMap TurnedGainMap(GainMap map, int quarterTurns)
{
    if (quarterTurns == 0)
        return map;
    GainMap out;
    out.params = map.params;
    out.isoMetadata = map.isoMetadata;
    const int w = map.width;
    const int h = map.height;
    // Odd turns swap width and height.
    out.width = quarterTurns == 2 ? w : h;
    out.height = quarterTurns == 2 ? h : w;
    // Assumes samples holds width × height values.
    out.samples.resize(map.samples.size());
    for (int y = 0; y < h; ++y) {
        const uint8_t *in = map.samples.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            size_t at;
            if (quarterTurns == 1)
                at = size_t(w - 1 - x) * size_t(h) + size_t(y);
            else if (quarterTurns == 2)
                at = size_t(h - 1 - y) * size_t(w) + size_t(w - 1 - x);
            else
                at = size_t(x) * size_t(h) + size_t(h - 1 - y);
            out.samples[at] = in[x];
        }
    }
    return out;
}

GainMap ScaledGainMap(const GainMap &map, int width, int height)
{
    if (map.width == width && map.height == height)
        return map;
    GainMap scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.params = map.params;
    scaled.isoMetadata = map.isoMetadata;
    scaled.samples.resize(size_t(width) * size_t(height));
    const std::vector<Span> columns = Spans(map.width, width);
    const std::vector<Span> rows = Spans(map.height, height);
    // A separable pass: columns first into floats of width × source height, then rows, so the
    // result is rounded only once.
    std::vector<float> across(size_t(width) * size_t(map.height));
    for (int y = 0; y < map.height; ++y) {
        const uint8_t *in = map.samples.data() + size_t(y) * size_t(map.width);
        float *out = across.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const Span &span = columns[size_t(x)];
            float sum = 0;
            for (size_t k = 0; k < span.weights.size(); ++k)
                sum += span.weights[k] * in[size_t(span.first) + k];
            out[x] = sum;
        }
    }
    for (int y = 0; y < height; ++y) {
        const Span &span = rows[size_t(y)];
        uint8_t *out = scaled.samples.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (size_t k = 0; k < span.weights.size(); ++k)
                sum += span.weights[k] * across[(size_t(span.first) + k) * size_t(width) + size_t(x)];
            // Rounded to the nearest value and clamped to 0..255.
            out[x] = uint8_t(std::clamp(sum + 0.5f, 0.0f, 255.0f));
        }
    }
    return scaled;
}

std::vector<uint8_t> AttachGainMap(const std::vector<uint8_t> &base, const GainMap &map, int quality)
{
    // Same size rule that PlaneRows relies on when it reads rows.
    if (map.width <= 0 || map.height <= 0 || map.samples.size() != size_t(map.width) * size_t(map.height))
        return {};
    const size_t baseAt = AfterAppSegments(base);
    std::vector<uint8_t> mapJpeg = EncodeGrey(map, quality);
    const size_t mapAt = AfterAppSegments(mapJpeg);
    // A failed EncodeGrey returns empty, which AfterAppSegments also reports as 0.
    if (baseAt == 0 || mapAt == 0)
        return {};
    std::vector<uint8_t> mapSegments = Segment(1, kXmpName, GainMapXmp(map.params));
    const std::vector<uint8_t> mapIso =
        Segment(2, kIsoName, map.isoMetadata.empty() ? IsoMetadata(&map.params) : map.isoMetadata);
    mapSegments.insert(mapSegments.end(), mapIso.begin(), mapIso.end());
    mapJpeg = Inserted(mapJpeg, mapAt, mapSegments);

    // Has to follow the map's final form, since its size goes into Item:Length.
    std::vector<uint8_t> segments = Segment(1, kXmpName, PrimaryXmp(mapJpeg.size()));
    const std::vector<uint8_t> iso = Segment(2, kIsoName, IsoMetadata(nullptr));
    segments.insert(segments.end(), iso.begin(), iso.end());
    // The MPF payload's length does not depend on its values, so zero placeholders give the final
    // segment size: 82 bytes of payload, 90 in all.
    const size_t mpfSize = Segment(2, kMpfName, MpfPayload(0, 0, 0)).size();
    // The primary image is the base plus every inserted segment, and the map starts right after
    // it.
    const size_t primarySize = base.size() + segments.size() + mpfSize;
    // The TIFF header starts after the MPF segment's marker, length and name.
    const size_t tiffStart = baseAt + segments.size() + 4 + sizeof kMpfName;
    // MPF sizes and offsets are 32-bit fields.
    if (primarySize + mapJpeg.size() > 0xFFFFFFFFu)
        return {};
    const std::vector<uint8_t> mpf = Segment(
        2, kMpfName, MpfPayload(uint32_t(primarySize), uint32_t(mapJpeg.size()), uint32_t(primarySize - tiffStart)));
    segments.insert(segments.end(), mpf.begin(), mpf.end());
    std::vector<uint8_t> out = Inserted(base, baseAt, segments);
    out.insert(out.end(), mapJpeg.begin(), mapJpeg.end());
    return out;
}

} // namespace corvex
