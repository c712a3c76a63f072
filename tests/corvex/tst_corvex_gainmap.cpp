// JPEGs that keep a photo's HDR gain map, read back by a decoder of the layout written here
// (MPF index, hdrgm XMP, both JPEGs through libjpeg) and held to the HDR rendering computed
// from the photo itself with libheif.
#include "corvex/api/corvex.h"
#include "corvex/container/HeifBoxes.h"

#include "../support/ExifTool.h"
#include "../support/TestPhotos.h"
#include "HdrLight.h"
#include "HeicFixture.h"
#include "JpegReadBack.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kAppleGainMapType[] = "urn:com:apple:photo:2020:aux:hdrgainmap";

std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

std::vector<uint8_t> ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

struct Converted
{
    int32_t result = 0;
    std::vector<uint8_t> bytes;
};

// The photo as a JPEG file through the library's request, HDR kept or not.
Converted Convert(uint32_t handle, const QString &photo, const QString &output, bool keepHdr, int maxSide = 0)
{
    const std::string input = Local(photo);
    const std::string target = Local(output);
    corvex_request request;
    corvexlib_requestDefaults(&request);
    request.inputPath = input.c_str();
    request.outputPath = target.c_str();
    request.maxSide = maxSide;
    request.keepHdr = keepHdr ? 1 : 0;
    Converted converted;
    converted.result = corvexlib_convert(handle, &request);
    converted.bytes = ReadAll(output);
    return converted;
}

uint32_t ReadU32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The images an MPF index lists, cut out of the file: offsets of the images after the first
// count from the index's TIFF header. Big-endian indexes only, as written here.
std::vector<std::vector<uint8_t>> MpfImages(const std::vector<uint8_t> &file)
{
    static const char kName[] = "MPF";
    for (size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
        const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        if (file[at + 1] == 0xE2 && length >= 2 + 4 + 8 && std::memcmp(&file[at + 4], kName, 4) == 0) {
            const size_t tiff = at + 8;
            const uint8_t *t = file.data() + tiff;
            if (std::memcmp(t, "MM\0*", 4) != 0)
                return {};
            const uint32_t ifd = ReadU32(t + 4);
            const unsigned count = unsigned(t[ifd]) << 8 | t[ifd + 1];
            uint32_t images = 0, entries = 0;
            for (unsigned i = 0; i < count; ++i) {
                const uint8_t *e = t + ifd + 2 + 12 * i;
                const unsigned tag = unsigned(e[0]) << 8 | e[1];
                if (tag == 0xB001)
                    images = ReadU32(e + 8);
                else if (tag == 0xB002)
                    entries = ReadU32(e + 8);
            }
            std::vector<std::vector<uint8_t>> out;
            for (uint32_t i = 0; i < images; ++i) {
                const uint8_t *e = t + entries + 16 * i;
                const size_t size = ReadU32(e + 4);
                const size_t start = i == 0 ? 0 : tiff + ReadU32(e + 8);
                if (start + size > file.size())
                    return {};
                out.emplace_back(file.begin() + ptrdiff_t(start), file.begin() + ptrdiff_t(start + size));
            }
            return out;
        }
        if (file[at + 1] == 0xDA)
            break;
        at += 2 + length;
    }
    return {};
}

// The XMP packet of a JPEG's first segments, as text.
QString JpegXmp(const std::vector<uint8_t> &jpeg)
{
    static const char kName[] = "http://ns.adobe.com/xap/1.0/";
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xE1 && length > sizeof kName + 2 && std::memcmp(&jpeg[at + 4], kName, sizeof kName) == 0)
            return QString::fromUtf8(reinterpret_cast<const char *>(&jpeg[at + 4 + sizeof kName]),
                                     qsizetype(length - 2 - sizeof kName));
        at += 2 + length;
    }
    return {};
}

std::optional<double> XmpNumber(const QString &xmp, const QString &name)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("hdrgm:%1=\"([-0-9.eE+]+)\"").arg(name)).match(xmp);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble();
}

// A JPEG with a gain map as an HDR screen at full headroom renders it, in linear light:
//   HDR = (SDR + offsetSdr) x 2^(min + (max - min) x map^(1 / gamma)) - offsetHdr
// the map sampled at the nearest of its pixels.
struct HdrRendering
{
    int width = 0, height = 0;
    std::vector<float> rgb;
    QString error;
};

HdrRendering RenderHdr(const std::vector<uint8_t> &file)
{
    HdrRendering out;
    const std::vector<std::vector<uint8_t>> images = MpfImages(file);
    if (images.size() != 2) {
        out.error = QStringLiteral("the MPF index lists %1 images").arg(images.size());
        return out;
    }
    const QString xmp = JpegXmp(images[1]);
    const auto min = XmpNumber(xmp, QStringLiteral("GainMapMin"));
    const auto max = XmpNumber(xmp, QStringLiteral("GainMapMax"));
    const auto gamma = XmpNumber(xmp, QStringLiteral("Gamma"));
    const auto offsetSdr = XmpNumber(xmp, QStringLiteral("OffsetSDR"));
    const auto offsetHdr = XmpNumber(xmp, QStringLiteral("OffsetHDR"));
    if (!min || !max || !gamma || !offsetSdr || !offsetHdr || *gamma <= 0) {
        out.error = QStringLiteral("the gain map's XMP lacks a value: ") + xmp;
        return out;
    }
    const DecodedJpeg base = DecodeJpegBytes(images[0]);
    const DecodedJpeg map = DecodeJpegBytes(images[1]);
    if (!base.ok || !map.ok || base.components != 3 || map.components != 1) {
        out.error = QStringLiteral("the base or the gain map does not decode");
        return out;
    }
    out.width = base.width;
    out.height = base.height;
    out.rgb.resize(size_t(base.width) * size_t(base.height) * 3);
    for (int y = 0; y < base.height; ++y) {
        const int my = std::min(map.height - 1, int((y + 0.5) * map.height / base.height));
        for (int x = 0; x < base.width; ++x) {
            const int mx = std::min(map.width - 1, int((x + 0.5) * map.width / base.width));
            const double m = map.pixels[size_t(my) * size_t(map.width) + size_t(mx)] / 255.0;
            const double gain = std::exp2(*min + (*max - *min) * std::pow(m, 1.0 / *gamma));
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * size_t(base.width) + size_t(x)) * 3 + size_t(c);
                out.rgb[i] = float((SrgbToLinear(base.pixels[i] / 255.0) + *offsetSdr) * gain - *offsetHdr);
            }
        }
    }
    return out;
}

// The headroom of an iPhone photo from its maker note as exiftool reads it, by Apple's
// published derivation.
std::optional<double> AppleHeadroomByExifTool(const QString &photo)
{
    const QJsonObject tags = ExifTool(photo);
    const QJsonValue tag33 = tags.value(QStringLiteral("MakerNotes:HDRHeadroom"));
    if (!tag33.isDouble())
        return std::nullopt;
    const double a = tag33.toDouble();
    const double b = tags.value(QStringLiteral("MakerNotes:HDRGain")).toDouble(0.0);
    const double stops =
        a < 1 ? (b <= 0.01 ? -20 * b + 1.8 : -0.101 * b + 1.601) : (b <= 0.01 ? -70 * b + 3.0 : -0.303 * b + 2.303);
    return std::exp2(std::max(stops, 0.0));
}

struct ContextFree
{
    void operator()(heif_context *p) const { heif_context_free(p); }
};
struct HandleFree
{
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
};
struct ImageFree
{
    void operator()(heif_image *p) const { heif_image_release(p); }
};

struct Plane
{
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;
};

struct OptionsFree
{
    void operator()(heif_decoding_options *p) const { heif_decoding_options_free(p); }
};

// libheif's decode of the image, turned by its own properties unless asCoded.
Plane Decoded(heif_image_handle *handle, heif_colorspace space, heif_chroma chroma, int channels, bool asCoded = false)
{
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    options->ignore_transformations = asCoded ? 1 : 0;
    heif_image *raw = nullptr;
    if (heif_decode_image(handle, &raw, space, chroma, options.get()).code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, ImageFree> image(raw);
    const heif_channel channel = channels == 1 ? heif_channel_Y : heif_channel_interleaved;
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(raw, channel, &stride);
    Plane plane;
    plane.width = heif_image_get_width(raw, channel);
    plane.height = heif_image_get_height(raw, channel);
    plane.channels = channels;
    for (int y = 0; y < plane.height; ++y)
        plane.samples.insert(plane.samples.end(), data + ptrdiff_t(y) * stride,
                             data + ptrdiff_t(y) * stride + plane.width * channels);
    return plane;
}

// libheif's decode of the primary image, turned, and of its Apple gain map as coded.
struct SourcePhoto
{
    Plane rgb;
    Plane gainMap;
    heif_item_id gainMapId = 0;
};

SourcePhoto ReadSource(const QString &photo)
{
    SourcePhoto source;
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_image_handle *raw = nullptr;
    if (heif_context_read_from_file(context.get(), Local(photo).c_str(), nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return source;
    const std::unique_ptr<heif_image_handle, HandleFree> primary(raw);
    source.rgb = Decoded(primary.get(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, 3);
    const int filter = LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH;
    std::vector<heif_item_id> ids(size_t(std::max(0, heif_image_handle_get_number_of_auxiliary_images(raw, filter))));
    heif_image_handle_get_list_of_auxiliary_image_IDs(raw, filter, ids.data(), int(ids.size()));
    for (const heif_item_id id : ids) {
        heif_image_handle *auxRaw = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(raw, id, &auxRaw).code != heif_error_Ok)
            continue;
        const std::unique_ptr<heif_image_handle, HandleFree> aux(auxRaw);
        const char *type = nullptr;
        if (heif_image_handle_get_auxiliary_type(auxRaw, &type).code != heif_error_Ok)
            continue;
        const bool isGainMap = std::strcmp(type, kAppleGainMapType) == 0;
        heif_image_handle_free_auxiliary_types(auxRaw, &type);
        if (isGainMap) {
            source.gainMapId = id;
            source.gainMap = Decoded(auxRaw, heif_colorspace_monochrome, heif_chroma_monochrome, 1, true);
        }
    }
    return source;
}

// An HDR rendering of the photo in linear light, averaged over the pixels of each output
// pixel (width x height): (SDR + baseOffset) x gain - alternateOffset, where gainOf(sample)
// gives the gain from the map's sample (0..1) at the nearest map pixel.
template <typename GainOf>
std::vector<float> AveragedRendering(const Plane &rgb, const Plane &map, int width, int height, GainOf gainOf,
                                     double baseOffset = 0, double alternateOffset = 0)
{
    std::vector<double> sums(size_t(width) * size_t(height) * 3);
    std::vector<int> counts(size_t(width) * size_t(height));
    for (int y = 0; y < rgb.height; ++y) {
        const int my = std::min(map.height - 1, int((y + 0.5) * map.height / rgb.height));
        const int oy = std::min(height - 1, int(int64_t(y) * height / rgb.height));
        for (int x = 0; x < rgb.width; ++x) {
            const int mx = std::min(map.width - 1, int((x + 0.5) * map.width / rgb.width));
            const int ox = std::min(width - 1, int(int64_t(x) * width / rgb.width));
            const double gain = gainOf(map.samples[size_t(my) * size_t(map.width) + size_t(mx)] / 255.0);
            const size_t o = size_t(oy) * size_t(width) + size_t(ox);
            for (int c = 0; c < 3; ++c) {
                const double sdr =
                    SrgbToLinear(rgb.samples[(size_t(y) * size_t(rgb.width) + size_t(x)) * 3 + size_t(c)] / 255.0);
                sums[o * 3 + size_t(c)] += (sdr + baseOffset) * gain - alternateOffset;
            }
            ++counts[o];
        }
    }
    std::vector<float> out(sums.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(sums[i] / std::max(1, counts[i / 3]));
    return out;
}

// Apple's HDR rendering of the photo: SDR x (1 + (headroom - 1) x map), the map's sample
// with the sRGB curve taken off.
std::vector<float> AppleRendering(const SourcePhoto &source, double headroom, int width, int height)
{
    return AveragedRendering(source.rgb, source.gainMap, width, height,
                             [headroom](double sample) { return 1.0 + (headroom - 1.0) * SrgbToLinear(sample); });
}

// The plane as a viewer shows it by the EXIF orientation: 1 as it is, 3 turned half a turn,
// 6 a quarter turn clockwise, 8 anticlockwise.
Plane Upright(const Plane &plane, int orientation)
{
    if (orientation == 1)
        return plane;
    Plane out = plane;
    const int w = plane.width;
    const int h = plane.height;
    if (orientation != 3)
        std::swap(out.width, out.height);
    const size_t n = size_t(plane.channels);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t at;
            if (orientation == 3)
                at = size_t(h - 1 - y) * size_t(w) + size_t(w - 1 - x);
            else if (orientation == 6)
                at = size_t(x) * size_t(h) + size_t(h - 1 - y);
            else
                at = size_t(w - 1 - x) * size_t(h) + size_t(y);
            std::memcpy(&out.samples[at * n], &plane.samples[(size_t(y) * size_t(w) + size_t(x)) * n], n);
        }
    }
    return out;
}

// ISO 21496-1 gain map metadata of one channel, read here on its own from a 'tmap' item's
// data: version byte, minimum and writer version, flags, then the values as fractions (one
// common denominator when flag 0x08 is set).
struct TmapMetadata
{
    double baseHeadroom = 0, alternateHeadroom = 0;
    double min = 0, max = 0, gamma = 1, baseOffset = 0, alternateOffset = 0;
};

std::optional<TmapMetadata> ReadTmapMetadata(const std::vector<uint8_t> &data)
{
    size_t at = 0;
    bool cut = false;
    const auto u32 = [&] {
        if (at + 4 > data.size()) {
            cut = true;
            return uint32_t(0);
        }
        at += 4;
        return ReadU32(&data[at - 4]);
    };
    if (data.size() < 6 || data[0] != 0 || (data[5] & 0x80) != 0)
        return std::nullopt;
    const bool common = (data[5] & 0x08) != 0;
    at = 6;
    const uint32_t denominator = common ? u32() : 0;
    const auto value = [&](bool isSigned) {
        const uint32_t n = u32();
        const uint32_t d = common ? denominator : u32();
        return (isSigned ? double(int32_t(n)) : double(n)) / double(d);
    };
    TmapMetadata m;
    m.baseHeadroom = value(false);
    m.alternateHeadroom = value(false);
    m.min = value(true);
    m.max = value(true);
    m.gamma = value(false);
    m.baseOffset = value(true);
    m.alternateOffset = value(true);
    if (cut)
        return std::nullopt;
    return m;
}

// A HEIF photo with a 'tmap' item: its primary image and gain map as libheif decodes them
// (both turned by their own properties), the tmap's data and what it says.
struct TmapSource
{
    Plane rgb;
    Plane gainMap;
    std::vector<uint8_t> tmapData;
    std::optional<TmapMetadata> metadata;
    uint32_t tmapId = 0, gainMapId = 0;
    QString error;
};

// The photo's bytes with the references libheif 1.15 refuses a whole file for (an Exif
// block or an auxiliary image of the 'tmap' item as well as of the primary) renamed, so that
// it reads the rest.
std::vector<uint8_t> WithoutTmapReferences(std::vector<uint8_t> bytes, uint32_t tmapId)
{
    const uint8_t name[] = {'i', 'r', 'e', 'f'};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(name), std::end(name));
    if (found == bytes.end() || found - bytes.begin() < 4)
        return bytes;
    const size_t box = size_t(found - bytes.begin()) - 4;
    const size_t end = std::min(bytes.size(), box + ReadU32(&bytes[box]));
    const size_t width = bytes[box + 8] == 0 ? 2 : 4;
    for (size_t at = box + 12; at + 8 + width + 2 <= end;) {
        const size_t size = ReadU32(&bytes[at]);
        if (size < 8)
            break;
        const bool derived = std::memcmp(&bytes[at + 4], "dimg", 4) == 0;
        const size_t count = size_t(bytes[at + 8 + width]) << 8 | bytes[at + 9 + width];
        for (size_t k = 0; k < count && !derived; ++k) {
            const size_t ref = at + 10 + width + k * width;
            if (ref + width > end)
                break;
            const uint32_t id = width == 2 ? uint32_t(bytes[ref]) << 8 | bytes[ref + 1] : ReadU32(&bytes[ref]);
            if (id == tmapId) {
                std::memcpy(&bytes[at + 4], "xxxx", 4);
                break;
            }
        }
        at += size;
    }
    return bytes;
}

TmapSource ReadTmapSource(const QString &photo, const QString &folder)
{
    TmapSource source;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(Local(photo).c_str(), "rb"), &std::fclose);
    if (!file) {
        source.error = QStringLiteral("cannot open the photo");
        return source;
    }
    const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
    for (const auto &[id, item] : meta.items) {
        if (item.type == "tmap" && item.tiles.size() == 2 && meta.primary && item.tiles[0] == *meta.primary) {
            source.tmapId = id;
            source.gainMapId = item.tiles[1];
            if (!corvex::ReadItemData(file.get(), meta, item, source.tmapData))
                source.tmapData.clear();
        }
    }
    source.metadata = ReadTmapMetadata(source.tmapData);
    // Without a tmap item: hdrgm XMP in a 'mime' item about an auxiliary image of the primary.
    for (const auto &[id, item] : meta.items) {
        std::vector<uint8_t> xmpBytes;
        if (source.tmapId != 0 || item.type != "mime" || item.describes.size() != 1
            || !corvex::ReadItemData(file.get(), meta, item, xmpBytes))
            continue;
        const QString xmp =
            QString::fromUtf8(reinterpret_cast<const char *>(xmpBytes.data()), qsizetype(xmpBytes.size()));
        const auto max = XmpNumber(xmp, QStringLiteral("GainMapMax"));
        if (!max)
            continue;
        const auto value = [&](const char *name) { return XmpNumber(xmp, QLatin1String(name)).value_or(-1e9); };
        source.gainMapId = item.describes[0];
        source.metadata = TmapMetadata{value("HDRCapacityMin"), value("HDRCapacityMax"), value("GainMapMin"), *max,
                                       value("Gamma"),          value("OffsetSDR"),      value("OffsetHDR")};
    }
    if (source.gainMapId == 0 || !source.metadata) {
        source.error = QStringLiteral("no tmap item or gain map XMP, or its data cannot be read");
        return source;
    }
    const std::vector<uint8_t> readable =
        source.tmapId != 0 ? WithoutTmapReferences(ReadAll(photo), source.tmapId) : ReadAll(photo);
    const QString readablePath = folder + QStringLiteral("/readable.heic");
    {
        QFile out(readablePath);
        if (!out.open(QIODevice::WriteOnly)
            || out.write(reinterpret_cast<const char *>(readable.data()), qint64(readable.size()))
                   != qint64(readable.size())) {
            source.error = QStringLiteral("cannot write the readable copy");
            return source;
        }
    }
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_image_handle *raw = nullptr;
    if (heif_context_read_from_file(context.get(), Local(readablePath).c_str(), nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) {
        source.error = QStringLiteral("libheif does not read the copy");
        return source;
    }
    const std::unique_ptr<heif_image_handle, HandleFree> primary(raw);
    source.rgb = Decoded(primary.get(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, 3);
    heif_image_handle *mapRaw = nullptr;
    if (heif_image_handle_get_auxiliary_image_handle(raw, source.gainMapId, &mapRaw).code != heif_error_Ok) {
        source.error = QStringLiteral("libheif does not give the gain map");
        return source;
    }
    const std::unique_ptr<heif_image_handle, HandleFree> map(mapRaw);
    // libheif 1.15 gives these maps as RGB only: the luma they were made from is taken back
    // (BT.601, full range, as their colour boxes say).
    const Plane mapRgb = Decoded(map.get(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, 3);
    source.gainMap.width = mapRgb.width;
    source.gainMap.height = mapRgb.height;
    source.gainMap.channels = 1;
    for (size_t i = 0; i + 2 < mapRgb.samples.size(); i += 3)
        source.gainMap.samples.push_back(uint8_t(std::clamp(
            std::lround(0.299 * mapRgb.samples[i] + 0.587 * mapRgb.samples[i + 1] + 0.114 * mapRgb.samples[i + 2]), 0L,
            255L)));
    // A map without an 'irot' of its own is coded as the primary image is, before its turn.
    const auto mapItem = meta.items.find(source.gainMapId);
    const auto primaryItem = meta.items.find(*meta.primary);
    if (mapItem != meta.items.end() && primaryItem != meta.items.end()
        && meta.property(mapItem->second, "irot") == nullptr) {
        constexpr int kOrientationOfTurns[4] = {1, 8, 3, 6};
        const int turns = corvex::ItemQuarterTurns(meta, primaryItem->second);
        source.gainMap = Upright(source.gainMap, kOrientationOfTurns[std::max(turns, 0)]);
    }
    if (source.rgb.samples.empty() || source.gainMap.samples.empty())
        source.error = QStringLiteral("libheif does not decode the photo (%1) or its gain map (%2)")
                           .arg(source.rgb.samples.size())
                           .arg(source.gainMap.samples.size());
    return source;
}

// The HDR rendering at full headroom that ISO 21496-1 gives the photo:
//   HDR = (SDR + baseOffset) x 2^(min + (max - min) x map^(1 / gamma)) - alternateOffset
std::vector<float> IsoRendering(const TmapSource &source, int width, int height)
{
    const TmapMetadata &m = *source.metadata;
    return AveragedRendering(
        source.rgb, source.gainMap, width, height,
        [&m](double sample) { return std::exp2(m.min + (m.max - m.min) * std::pow(sample, 1.0 / m.gamma)); },
        m.baseOffset, m.alternateOffset);
}

QString WriteBytes(const std::vector<uint8_t> &bytes, const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        return {};
    return path;
}

// The photo with its one 'irot' property set to quarterTurns anticlockwise, in the folder;
// empty when the photo has not exactly one.
QString WithRotation(const QString &photo, int quarterTurns, const QString &folder)
{
    std::vector<uint8_t> bytes = ReadAll(photo);
    const uint8_t box[] = {0x00, 0x00, 0x00, 0x09, 'i', 'r', 'o', 't'};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(box), std::end(box));
    if (found == bytes.end() || std::search(found + 1, bytes.end(), std::begin(box), std::end(box)) != bytes.end())
        return {};
    found[8] = uint8_t(quarterTurns);
    const QString path = folder + QStringLiteral("/turned-%1.heic").arg(quarterTurns);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        return {};
    return path;
}

// BT.2020 light in cd/m2 of a scene of near-neutral gradients, brighter than the reference
// white (203 cd/m2) in its right half, up to 900 cd/m2.
std::vector<double> HdrScene(int width, int height)
{
    std::vector<double> light;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double across = double(x) / (width - 1), down = double(y) / (height - 1);
            const double level =
                across < 0.5 ? 20.0 + 300.0 * across : 150.0 + 750.0 * (across - 0.5) * 2 * (1 - down / 2);
            light.insert(light.end(), {level * 0.95, level, level * (0.9 + 0.1 * down)});
        }
    }
    return light;
}

// The luminance, relative to the reference white, of libheif's 16-bit decode of a PQ or HLG
// photo in BT.2020: the transfer taken off (HLG through BT.2100's OOTF for 1000 cd/m2).
std::vector<double> HdrLuminance(const HeifPixels &decoded, int transfer)
{
    const double maxCode = 1023.0;
    std::vector<double> out;
    for (size_t i = 0; i + 5 < decoded.samples.size(); i += 6) {
        double v[3];
        for (int c = 0; c < 3; ++c) {
            const size_t at = i + size_t(c) * 2;
            const double e = (decoded.samples[at] | decoded.samples[at + 1] << 8) / maxCode;
            if (transfer == 16) {
                const double p = std::pow(e, 1 / 78.84375);
                v[c] =
                    10000.0 * std::pow(std::max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p), 1 / 0.1593017578125);
            } else {
                const double a = 0.17883277, b = 1 - 4 * a, k = 0.5 - a * std::log(4 * a);
                v[c] = e <= 0.5 ? e * e / 3 : (std::exp((e - k) / a) + b) / 12;
            }
        }
        double y = 0.2627 * v[0] + 0.6780 * v[1] + 0.0593 * v[2];
        if (transfer != 16)
            y = 1000.0 * std::pow(y, 1.2);
        out.push_back(std::min(y, 1000.0) / 203.0);
    }
    return out;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace

class TestCorvexGainMap : public QObject
{
    Q_OBJECT

private:
    uint32_t m_handle = 0;
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(m_folder.isValid());
        m_handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(m_handle != 0);
    }

    void cleanupTestCase() { corvexlib_uninit(m_handle); }

    // An iPhone photo's gain map kept: exiftool finds the layout, a decoder of that layout
    // renders what Apple's formula renders from the photo itself, and the base is the
    // plain JPEG's picture.
    void appleGainMapKept_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<int>("quarterTurns"); // the photo's 'irot' set to this, anticlockwise
        const QString pug = QStringLiteral("pillow_heif/pug.heic");
        QTest::newRow("iPhone 13 Pro, full size") << pug << 0 << 0;
        QTest::newRow("iPhone 13 Pro, longest side 1000") << pug << 1000 << 0;
        QTest::newRow("iPhone 13 Pro, longest side 333") << pug << 333 << 0;
        QTest::newRow("turned anticlockwise") << pug << 1200 << 1;
        QTest::newRow("half a turn") << pug << 0 << 2;
        QTest::newRow("turned clockwise") << pug << 1200 << 3;
    }

    void appleGainMapKept()
    {
        QFETCH(QString, photo);
        QFETCH(int, maxSide);
        QFETCH(int, quarterTurns);
        const QString path =
            quarterTurns == 0 ? kTestPhotos + photo : WithRotation(kTestPhotos + photo, quarterTurns, m_folder.path());
        QVERIFY(!path.isEmpty());
        const QString hdrPath = m_folder.filePath(QStringLiteral("hdr.jpg"));
        const QString plainPath = m_folder.filePath(QStringLiteral("plain.jpg"));
        const Converted hdr = Convert(m_handle, path, hdrPath, true, maxSide);
        const Converted plain = Convert(m_handle, path, plainPath, false, maxSide);
        QCOMPARE(hdr.result & 0xFF, 1);
        QCOMPARE(plain.result & 0xFF, 1);

        const std::optional<double> headroom = AppleHeadroomByExifTool(path);
        QVERIFY2(headroom, "exiftool reads no HDR headroom from the photo's maker note");

        // exiftool: the primary's hdrgm version and directory, the MPF index of two images.
        const QJsonObject tags = ExifTool(hdrPath);
        QCOMPARE(tags.value(QStringLiteral("XMP:Version")).toDouble(), 1.0);
        QCOMPARE(tags.value(QStringLiteral("MPF:NumberOfImages")).toInt(), 2);
        const std::vector<std::vector<uint8_t>> images = MpfImages(hdr.bytes);
        QCOMPARE(images.size(), size_t(2));
        QCOMPARE(tags.value(QStringLiteral("MPF:MPImageLength")).toInt(-1), int(images[1].size()));
        QCOMPARE(tags.value(QStringLiteral("XMP:DirectoryItemLength")).toInt(-1), int(images[1].size()));
        // ...and the gain map's own XMP, once cut out.
        const QString mapPath = m_folder.filePath(QStringLiteral("map.jpg"));
        {
            QFile map(mapPath);
            QVERIFY(map.open(QIODevice::WriteOnly));
            map.write(reinterpret_cast<const char *>(images[1].data()), qint64(images[1].size()));
        }
        const QJsonObject mapTags = ExifTool(mapPath);
        QCOMPARE(mapTags.value(QStringLiteral("XMP:GainMapMin")).toDouble(-1), 0.0);
        QVERIFY2(std::abs(mapTags.value(QStringLiteral("XMP:GainMapMax")).toDouble() - std::log2(*headroom)) < 1e-3,
                 qPrintable(QString::number(mapTags.value(QStringLiteral("XMP:GainMapMax")).toDouble())));
        QVERIFY2(std::abs(mapTags.value(QStringLiteral("XMP:HDRCapacityMax")).toDouble() - std::log2(*headroom)) < 1e-3,
                 "HDRCapacityMax is not the photo's headroom");
        QCOMPARE(mapTags.value(QStringLiteral("XMP:BaseRenditionIsHDR")).toVariant().toString().toLower(),
                 QStringLiteral("false"));

        // The base, decoded alone, is the plain JPEG's picture, with its profile.
        const DecodedJpeg base = DecodeJpegBytes(images[0]);
        const DecodedJpeg alone = DecodeJpegBytes(plain.bytes);
        QVERIFY(base.ok && alone.ok);
        QCOMPARE(base.width, alone.width);
        QCOMPARE(base.height, alone.height);
        QVERIFY(base.pixels == alone.pixels);
        QVERIFY(!base.iccProfile.empty());
        QVERIFY(base.iccProfile == alone.iccProfile);
        if (maxSide > 0)
            QCOMPARE(std::max(base.width, base.height), maxSide);

        // The HDR rendering against Apple's, from the photo's own gain map.
        const HdrRendering rendered = RenderHdr(hdr.bytes);
        QVERIFY2(rendered.error.isEmpty(), qPrintable(rendered.error));
        // libheif turns the primary image; the map, decoded as coded, is turned here.
        SourcePhoto source = ReadSource(path);
        QVERIFY(!source.rgb.samples.empty() && !source.gainMap.samples.empty());
        constexpr int kOrientationOfTurns[4] = {1, 8, 3, 6};
        source.gainMap = Upright(source.gainMap, kOrientationOfTurns[quarterTurns]);
        QCOMPARE(rendered.width, maxSide > 0 ? int(std::lround(double(source.rgb.width) * maxSide
                                                               / std::max(source.rgb.width, source.rgb.height)))
                                             : source.rgb.width);
        const std::vector<float> expected = AppleRendering(source, *headroom, rendered.width, rendered.height);
        std::vector<double> aboveWhite;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] > 1.0f)
                aboveWhite.push_back(std::abs(rendered.rgb[i] - expected[i]) / expected[i]);
        }
        // Enough of the photo is brighter than SDR white for the comparison to mean something.
        QVERIFY2(aboveWhite.size() > expected.size() / 200, qPrintable(QString::number(aboveWhite.size())));
        const double median = Median(aboveWhite);
        qInfo("%zu samples above SDR white, median relative error %.4f", aboveWhite.size(), median);
        QVERIFY2(median < 0.05, qPrintable(QString::number(median)));
    }

    // A photo whose gain map a 'tmap' item names keeps it, with the item's ISO 21496-1
    // metadata as it is (or with the values of hdrgm XMP describing the map): exiftool finds the layout, a decoder of
    // that layout renders what the metadata renders from the photo's own map, and the base is the plain JPEG's picture.
    void tmapGainMapKept_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("maxSide");
        const QString iPhone15 = QStringLiteral("crabbyavif/yuv420_image_with_yuv400_gainmap.heic");
        const QString samsung = QStringLiteral("pillow_heif/aux_YCbCr.heic");
        QTest::newRow("iPhone 15 Pro, file libheif refuses") << iPhone15 << 0;
        QTest::newRow("iPhone 15 Pro, longest side 1000") << iPhone15 << 1000;
        QTest::newRow("iPhone 16, file libheif refuses") << QStringLiteral("libvips/apple-heic-gainmap.heic") << 0;
        QTest::newRow("Samsung S25 Ultra, YCbCr map") << samsung << 0;
        // No tmap item: the values in hdrgm XMP describing the map.
        QTest::newRow("Samsung S24 Ultra 200 MP, XMP, longest side 2000")
            << QStringLiteral("pillow_heif/200MP.heic") << 2000;
        QTest::newRow("iPhone 16, longest side 2000") << QStringLiteral("libvips/apple-heic-gainmap.heic") << 2000;
    }

    void tmapGainMapKept()
    {
        QFETCH(QString, photo);
        QFETCH(int, maxSide);
        const QString path = kTestPhotos + photo;
        const QString hdrPath = m_folder.filePath(QStringLiteral("tmap-hdr.jpg"));
        const Converted hdr = Convert(m_handle, path, hdrPath, true, maxSide);
        const Converted plain =
            Convert(m_handle, path, m_folder.filePath(QStringLiteral("tmap-plain.jpg")), false, maxSide);
        QCOMPARE(hdr.result & 0xFF, 1);
        QCOMPARE(plain.result & 0xFF, 1);
        const TmapSource source = ReadTmapSource(path, m_folder.path());
        QVERIFY2(source.error.isEmpty(), qPrintable(source.error));
        const TmapMetadata &metadata = *source.metadata;

        const QJsonObject tags = ExifTool(hdrPath);
        QCOMPARE(tags.value(QStringLiteral("XMP:Version")).toDouble(), 1.0);
        QCOMPARE(tags.value(QStringLiteral("MPF:NumberOfImages")).toInt(), 2);
        const std::vector<std::vector<uint8_t>> images = MpfImages(hdr.bytes);
        QCOMPARE(images.size(), size_t(2));
        QCOMPARE(tags.value(QStringLiteral("MPF:MPImageLength")).toInt(-1), int(images[1].size()));
        QCOMPARE(tags.value(QStringLiteral("XMP:DirectoryItemLength")).toInt(-1), int(images[1].size()));
        const QString mapPath = WriteBytes(images[1], m_folder.filePath(QStringLiteral("tmap-map.jpg")));
        QVERIFY(!mapPath.isEmpty());
        const QJsonObject mapTags = ExifTool(mapPath);
        const auto near = [&](const char *tag, double expected) {
            const double read = mapTags.value(QLatin1String(tag)).toDouble(-1e9);
            return std::abs(read - expected) <= 1e-5 + 1e-5 * std::abs(expected);
        };
        QVERIFY(near("XMP:GainMapMin", metadata.min));
        QVERIFY(near("XMP:GainMapMax", metadata.max));
        QVERIFY(near("XMP:Gamma", metadata.gamma));
        QVERIFY(near("XMP:OffsetSDR", metadata.baseOffset));
        QVERIFY(near("XMP:OffsetHDR", metadata.alternateOffset));
        QVERIFY(near("XMP:HDRCapacityMin", metadata.baseHeadroom));
        QVERIFY(near("XMP:HDRCapacityMax", metadata.alternateHeadroom));
        QCOMPARE(mapTags.value(QStringLiteral("XMP:BaseRenditionIsHDR")).toVariant().toString().toLower(),
                 QStringLiteral("false"));
        // The map's ISO 21496-1 segment is a tmap item's data after its version byte.
        static const char kIsoName[] = "urn:iso:std:iso:ts:21496:-1";
        const std::vector<uint8_t> &map = images[1];
        const auto iso = std::search(map.begin(), map.end(), std::begin(kIsoName), std::end(kIsoName));
        QVERIFY(iso != map.end() && iso - map.begin() >= 2);
        const size_t segmentEnd = size_t(iso - map.begin()) - 2 + (size_t(iso[-2]) << 8 | iso[-1]);
        QVERIFY(segmentEnd <= map.size());
        if (source.tmapId != 0)
            QVERIFY(std::vector<uint8_t>(iso + ptrdiff_t(sizeof kIsoName), map.begin() + ptrdiff_t(segmentEnd))
                    == std::vector<uint8_t>(source.tmapData.begin() + 1, source.tmapData.end()));

        const DecodedJpeg base = DecodeJpegBytes(images[0]);
        const DecodedJpeg alone = DecodeJpegBytes(plain.bytes);
        QVERIFY(base.ok && alone.ok);
        QCOMPARE(base.width, alone.width);
        QCOMPARE(base.height, alone.height);
        QVERIFY(base.pixels == alone.pixels);
        QVERIFY(base.iccProfile == alone.iccProfile);

        const HdrRendering rendered = RenderHdr(hdr.bytes);
        QVERIFY2(rendered.error.isEmpty(), qPrintable(rendered.error));
        QCOMPARE(rendered.width, base.width);
        QVERIFY(std::abs(double(rendered.width) / rendered.height / (double(source.rgb.width) / source.rgb.height) - 1)
                < 0.01);
        const std::vector<float> expected = IsoRendering(source, rendered.width, rendered.height);
        std::vector<double> aboveWhite, unclipped;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] <= 1.0f)
                continue;
            aboveWhite.push_back(std::abs(rendered.rgb[i] - expected[i]) / expected[i]);
            // Where the base is clipped, a flat map renders alike whatever else goes wrong.
            if (base.pixels[i] < 250)
                unclipped.push_back(aboveWhite.back());
        }
        // Enough samples brighter than SDR white for a median (the Samsung photo has few).
        QVERIFY2(aboveWhite.size() >= 200, qPrintable(QString::number(aboveWhite.size())));
        QVERIFY2(unclipped.size() >= 100, qPrintable(QString::number(unclipped.size())));
        const double median = Median(aboveWhite);
        const double unclippedMedian = Median(unclipped);
        qInfo("%zu samples above SDR white, median relative error %.4f; %zu of a base below 250, %.4f",
              aboveWhite.size(), median, unclipped.size(), unclippedMedian);
        QVERIFY2(median < 0.05, qPrintable(QString::number(median)));
        QVERIFY2(unclippedMedian < 0.05, qPrintable(QString::number(unclippedMedian)));
    }

    // A 'tmap' item whose data is damaged, says what the JPEG's map cannot say, or whose map
    // is damaged: the photo converts quietly to the plain JPEG (or, where a decoder made
    // something of a damaged map, to the same picture with it).
    void tmapDamaged_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("plainOnly");
        const QString iPhone15 = QStringLiteral("crabbyavif/yuv420_image_with_yuv400_gainmap.heic");
        const QString samsung = QStringLiteral("pillow_heif/aux_YCbCr.heic");
        for (const QString &photo : {iPhone15, samsung}) {
            const QString name = photo == iPhone15 ? QStringLiteral("iPhone 15 Pro") : QStringLiteral("Samsung");
            QTest::newRow(qPrintable(name + QStringLiteral(", tmap data zeroed"))) << photo << "zeros" << true;
            QTest::newRow(qPrintable(name + QStringLiteral(", tmap data 0xFF"))) << photo << "0xFF" << true;
            QTest::newRow(qPrintable(name + QStringLiteral(", minimum version 1"))) << photo << "version" << true;
            QTest::newRow(qPrintable(name + QStringLiteral(", HDR base"))) << photo << "hdr base" << true;
            QTest::newRow(qPrintable(name + QStringLiteral(", zero denominator"))) << photo << "denominator" << true;
            QTest::newRow(qPrintable(name + QStringLiteral(", map tiles broken"))) << photo << "map" << false;
        }
    }

    void tmapDamaged()
    {
        QFETCH(QString, photo);
        QFETCH(QString, damage);
        QFETCH(bool, plainOnly);
        const QString original = kTestPhotos + photo;
        std::vector<uint8_t> bytes = ReadAll(original);
        std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(Local(original).c_str(), "rb"), &std::fclose);
        QVERIFY(file);
        const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
        const corvex::HeifItem *tmap = nullptr;
        for (const auto &entry : meta.items) {
            if (entry.second.type == "tmap")
                tmap = &entry.second;
        }
        QVERIFY(tmap != nullptr && tmap->tiles.size() == 2);
        std::vector<uint8_t> data;
        QVERIFY(corvex::ReadItemData(file.get(), meta, *tmap, data));
        QVERIFY(data.size() >= 22 && (data[5] & 0x08) == 0); // each value over its own denominator
        const auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
        QVERIFY(at != bytes.end());
        QVERIFY(std::search(at + 1, bytes.end(), data.begin(), data.end()) == bytes.end());
        if (damage == QLatin1String("zeros") || damage == QLatin1String("0xFF")) {
            std::fill(at, at + ptrdiff_t(data.size()), damage == QLatin1String("zeros") ? 0 : 0xFF);
        } else if (damage == QLatin1String("version")) {
            at[2] = 1;
        } else if (damage == QLatin1String("hdr base")) {
            std::swap_ranges(at + 6, at + 14, at + 14);
        } else if (damage == QLatin1String("denominator")) {
            std::fill(at + 18, at + 22, 0); // the alternate headroom's
        } else {
            const corvex::HeifItem &map = meta.items.at(tmap->tiles[1]);
            QVERIFY(!map.tiles.empty());
            for (const uint32_t tile : map.tiles) {
                for (const corvex::HeifExtent &extent : meta.items.at(tile).extents) {
                    QVERIFY(extent.offset + extent.length <= bytes.size());
                    for (size_t i = size_t(extent.length) / 4; i < extent.length; ++i)
                        bytes[size_t(extent.offset) + i] = uint8_t(i * 37 + 11);
                }
            }
        }
        const QString damaged = WriteBytes(bytes, m_folder.filePath(QStringLiteral("tmap-damaged.heic")));
        QVERIFY(!damaged.isEmpty());
        const Converted hdr = Convert(m_handle, damaged, m_folder.filePath(QStringLiteral("t1.jpg")), true);
        const Converted plain = Convert(m_handle, damaged, m_folder.filePath(QStringLiteral("t2.jpg")), false);
        QCOMPARE(hdr.result & 0xFF, 1);
        QCOMPARE(plain.result & 0xFF, 1);
        QVERIFY(!plain.bytes.empty());
        const std::vector<std::vector<uint8_t>> images = MpfImages(hdr.bytes);
        if (plainOnly || images.empty()) {
            QVERIFY(hdr.bytes == plain.bytes);
        } else {
            qInfo("gain map kept");
            QCOMPARE(images.size(), size_t(2));
            QVERIFY(DecodeJpegBytes(images[0]).pixels == DecodeJpegBytes(plain.bytes).pixels);
        }
    }

    // A PQ or an HLG photo: the base is the tone-mapped JPEG written without HDR, and the
    // map restores the light above SDR white; held to libheif's 16-bit decode in linear
    // light, by luminance (the same in the photo's BT.2020 and the JPEG's Display P3).
    void pqHlgGainMap_data()
    {
        QTest::addColumn<int>("transfer");
        QTest::addColumn<int>("maxSide");
        QTest::newRow("PQ") << 16 << 0;
        QTest::newRow("HLG") << 18 << 0;
        QTest::newRow("PQ, longest side 200") << 16 << 200;
    }

    void pqHlgGainMap()
    {
        QFETCH(int, transfer);
        QFETCH(int, maxSide);
        constexpr int kWidth = 480, kHeight = 320;
        const QString photo = m_folder.filePath(QStringLiteral("hdr-%1.heic").arg(transfer));
        QVERIFY(WriteRgbFixture(Local(photo), kWidth, kHeight, 10,
                                EncodeHdrLight(HdrScene(kWidth, kHeight), transfer, 10), 9, transfer, 9));
        const Converted hdr = Convert(m_handle, photo, m_folder.filePath(QStringLiteral("hdr.jpg")), true, maxSide);
        const Converted plain =
            Convert(m_handle, photo, m_folder.filePath(QStringLiteral("plain.jpg")), false, maxSide);
        QCOMPARE(hdr.result & 0xFF, 1);
        QCOMPARE(plain.result & 0xFF, 1);
        const QJsonObject tags = ExifTool(m_folder.filePath(QStringLiteral("hdr.jpg")));
        QCOMPARE(tags.value(QStringLiteral("MPF:NumberOfImages")).toInt(), 2);
        QCOMPARE(tags.value(QStringLiteral("XMP:Version")).toDouble(), 1.0);
        const std::vector<std::vector<uint8_t>> images = MpfImages(hdr.bytes);
        QCOMPARE(images.size(), size_t(2));
        QVERIFY(DecodeJpegBytes(images[0]).pixels == DecodeJpegBytes(plain.bytes).pixels);

        const HdrRendering rendered = RenderHdr(hdr.bytes);
        QVERIFY2(rendered.error.isEmpty(), qPrintable(rendered.error));
        const std::vector<double> source = HdrLuminance(DecodeWithLibheif(Local(photo), true), transfer);
        QCOMPARE(source.size(), size_t(kWidth) * kHeight);
        // The source averaged over each output pixel.
        std::vector<double> expected(size_t(rendered.width) * size_t(rendered.height));
        std::vector<int> counts(expected.size());
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t o = size_t(y * rendered.height / kHeight) * size_t(rendered.width)
                                 + size_t(x * rendered.width / kWidth);
                expected[o] += source[size_t(y) * kWidth + size_t(x)];
                ++counts[o];
            }
        }
        std::vector<double> aboveWhite;
        for (size_t i = 0; i < expected.size(); ++i) {
            expected[i] /= counts[i];
            const float *rgb = &rendered.rgb[i * 3];
            const double y = 0.2290 * rgb[0] + 0.6917 * rgb[1] + 0.0793 * rgb[2];
            if (expected[i] > 1.0)
                aboveWhite.push_back(std::abs(y - expected[i]) / expected[i]);
        }
        QVERIFY2(aboveWhite.size() > expected.size() / 10, qPrintable(QString::number(aboveWhite.size())));
        const double median = Median(aboveWhite);
        qInfo("%zu pixels above SDR white, median relative error %.4f", aboveWhite.size(), median);
        QVERIFY2(median < 0.05, qPrintable(QString::number(median)));
    }

    // An AVIF of a PQ or HLG photo keeps it as it is when HDR is kept: the photo's colour
    // description, at 12 bits, samples close to the photo's; else it is tone-mapped to 8 bits.
    void pqHlgAvif_data()
    {
        QTest::addColumn<int>("transfer");
        QTest::addColumn<bool>("keepHdr");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<bool>("deep"); // kept with the photo's transfer, more than 8 bits
        QTest::newRow("PQ kept") << 16 << true << 0 << true;
        QTest::newRow("HLG kept") << 18 << true << 0 << true;
        QTest::newRow("PQ, HDR not kept") << 16 << false << 0 << false;
        QTest::newRow("PQ kept, within the longest side") << 16 << true << 480 << true;
        QTest::newRow("PQ scaled: tone-mapped") << 16 << true << 200 << false;
    }

    void pqHlgAvif()
    {
        QFETCH(int, transfer);
        QFETCH(bool, keepHdr);
        QFETCH(int, maxSide);
        QFETCH(bool, deep);
        constexpr int kWidth = 480, kHeight = 320;
        const QString photo = m_folder.filePath(QStringLiteral("avif-source-%1.heic").arg(transfer));
        // The scene in strong colours, so that a chroma fault shows.
        std::vector<double> scene = HdrScene(kWidth, kHeight);
        for (size_t i = 0; i < scene.size(); i += 3) {
            const double phase = double(i / 3 % kWidth) / kWidth * 6.0;
            scene[i] *= 0.2 + 0.8 * std::abs(std::sin(phase));
            scene[i + 2] *= 0.2 + 0.8 * std::abs(std::cos(phase));
        }
        QVERIFY(
            WriteRgbFixture(Local(photo), kWidth, kHeight, 10, EncodeHdrLight(scene, transfer, 10), 9, transfer, 9));
        const QString output = m_folder.filePath(QStringLiteral("out.avif"));
        const std::string input = Local(photo);
        const std::string target = Local(output);
        corvex_request request;
        corvexlib_requestDefaults(&request);
        request.inputPath = input.c_str();
        request.outputPath = target.c_str();
        request.format = CORVEX_FORMAT_AVIF;
        request.maxSide = maxSide;
        request.keepHdr = keepHdr ? 1 : 0;
        QCOMPARE(corvexlib_convert(m_handle, &request) & 0xFF, 1);

        const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
        heif_image_handle *raw = nullptr;
        QVERIFY(heif_context_read_from_file(context.get(), target.c_str(), nullptr).code == heif_error_Ok);
        QVERIFY(heif_context_get_primary_image_handle(context.get(), &raw).code == heif_error_Ok);
        const std::unique_ptr<heif_image_handle, HandleFree> handle(raw);
        QCOMPARE(heif_image_handle_get_luma_bits_per_pixel(raw), deep ? 12 : 8);
        heif_color_profile_nclx *nclx = nullptr;
        const bool hasNclx = heif_image_handle_get_nclx_color_profile(raw, &nclx).code == heif_error_Ok;
        const int writtenTransfer = hasNclx ? int(nclx->transfer_characteristics) : -1;
        const int writtenPrimaries = hasNclx ? int(nclx->color_primaries) : -1;
        heif_nclx_color_profile_free(nclx);
        if (!deep) {
            QVERIFY(writtenTransfer != transfer);
            return;
        }
        QCOMPARE(writtenTransfer, transfer);
        QCOMPARE(writtenPrimaries, 9);
        const HeifPixels original = DecodeWithLibheif(input, true);
        const HeifPixels kept = DecodeWithLibheif(target, true);
        QCOMPARE(kept.samples.size(), original.samples.size());
        // Both as signals in 0..1: the photo's 10 bits, the AVIF's 12.
        double difference = 0;
        for (size_t i = 0; i + 1 < kept.samples.size(); i += 2)
            difference += std::abs((kept.samples[i] | kept.samples[i + 1] << 8) / 4095.0
                                   - (original.samples[i] | original.samples[i + 1] << 8) / 1023.0);
        const double mean = difference / double(kept.samples.size() / 2);
        qInfo("mean difference %.5f of the signal", mean);
        QVERIFY2(mean < 0.003, qPrintable(QString::number(mean)));
    }

    // Photos without a gain map, and photos whose gain map this library cannot read, give
    // byte for byte the JPEG they give with HDR not kept.
    void withoutGainMapPlain_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::newRow("iPhone XS, no gain map") << QStringLiteral("pillow_heif/pug_1_2.heic");
        QTest::newRow("grey, thumbnails") << QStringLiteral("pillow_heif/zPug_3.heic");
    }

    void withoutGainMapPlain()
    {
        QFETCH(QString, photo);
        const QString path = kTestPhotos + photo;
        const Converted hdr = Convert(m_handle, path, m_folder.filePath(QStringLiteral("a.jpg")), true);
        const Converted plain = Convert(m_handle, path, m_folder.filePath(QStringLiteral("b.jpg")), false);
        QCOMPARE(hdr.result & 0xFF, 1);
        QCOMPARE(plain.result & 0xFF, 1);
        QVERIFY(!plain.bytes.empty());
        QVERIFY(hdr.bytes == plain.bytes);
    }

    // A largest file size is for the whole file: the JPEG is fitted to it and no gain map
    // is added after it, though HDR is asked for.
    void sizeLimitLeavesTheGainMapOut()
    {
        constexpr int64_t kLimit = 1024 * 1024;
        const std::string input = Local(kTestPhotos + QStringLiteral("pillow_heif/pug.heic"));
        const QString output = m_folder.filePath(QStringLiteral("limited.jpg"));
        const std::string target = Local(output);
        corvex_request request;
        corvexlib_requestDefaults(&request);
        request.inputPath = input.c_str();
        request.outputPath = target.c_str();
        request.keepHdr = 1;
        request.maxBytes = kLimit;
        QCOMPARE(corvexlib_convert(m_handle, &request) & 0xFF, 1);
        const std::vector<uint8_t> bytes = ReadAll(output);
        QVERIFY(!bytes.empty());
        QVERIFY2(int64_t(bytes.size()) <= kLimit, qPrintable(QString::number(bytes.size())));
        QVERIFY(MpfImages(bytes).empty());
    }

    // Callers that do not ask for HDR (a request of version 2, the calls before requests)
    // get the plain JPEG of a photo with a gain map, byte for byte.
    void olderCallersGetThePlainJpeg_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("request of version 2") << QStringLiteral("version 2");
        QTest::newRow("corvexlib_decodeHeic") << QStringLiteral("decodeHeic");
        QTest::newRow("corvexlib_decodeHeicToMemory") << QStringLiteral("toMemory");
    }

    void olderCallersGetThePlainJpeg()
    {
        QFETCH(QString, call);
        const QString photo = kTestPhotos + QStringLiteral("pillow_heif/pug.heic");
        const QString output = m_folder.filePath(QStringLiteral("older.jpg"));
        const Converted plain = Convert(m_handle, photo, m_folder.filePath(QStringLiteral("plain.jpg")), false);
        QCOMPARE(plain.result & 0xFF, 1);
        const std::string input = Local(photo);
        const std::string target = Local(output);
        std::vector<uint8_t> bytes;
        if (call == QLatin1String("version 2")) {
            corvex_request request;
            corvexlib_requestDefaults(&request);
            request.version = 2;
            request.keepHdr = 1; // beyond version 2: not read
            request.inputPath = input.c_str();
            request.outputPath = target.c_str();
            QCOMPARE(corvexlib_convert(m_handle, &request) & 0xFF, 1);
            bytes = ReadAll(output);
        } else if (call == QLatin1String("decodeHeic")) {
            QCOMPARE(corvexlib_decodeHeic(m_handle, input.c_str(), target.c_str(), 90) & 0xFF, 1);
            bytes = ReadAll(output);
        } else {
            uint8_t *data = nullptr;
            size_t size = 0;
            QCOMPARE(corvexlib_decodeHeicToMemory(m_handle, input.c_str(), 90, 1, &data, &size) & 0xFF, 1);
            bytes.assign(data, data + size);
            corvexlib_freeMemory(data);
        }
        QVERIFY(!bytes.empty());
        QVERIFY(bytes == plain.bytes);
    }

    // A photo whose gain map item is damaged converts quietly to the plain JPEG.
    void damagedGainMap_data()
    {
        QTest::addColumn<int>("fill"); // the byte the map's data is overwritten with; -1: a pattern
        QTest::addColumn<double>("share"); // how much of it, from its start
        QTest::newRow("zeros") << 0 << 1.0;
        QTest::newRow("0xFF") << 0xFF << 1.0;
        QTest::newRow("a pattern over the second half") << -1 << 0.5;
        QTest::newRow("first bytes") << 0x55 << 0.02;
    }

    void damagedGainMap()
    {
        QFETCH(int, fill);
        QFETCH(double, share);
        const QString original = kTestPhotos + QStringLiteral("pillow_heif/pug.heic");
        const SourcePhoto source = ReadSource(original);
        QVERIFY(source.gainMapId != 0);
        std::vector<uint8_t> bytes = ReadAll(original);
        QVERIFY(!bytes.empty());
        std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(Local(original).c_str(), "rb"), &std::fclose);
        QVERIFY(file);
        const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
        const auto item = meta.items.find(source.gainMapId);
        QVERIFY(item != meta.items.end());
        QCOMPARE(item->second.constructionMethod, 0);
        size_t broken = 0;
        for (const corvex::HeifExtent &extent : item->second.extents) {
            QVERIFY(extent.offset + extent.length <= bytes.size());
            const size_t length = std::max<size_t>(1, size_t(double(extent.length) * share));
            const size_t first = fill < 0 ? size_t(extent.length) - length : 0;
            for (size_t i = first; i < first + length; ++i)
                bytes[size_t(extent.offset) + i] = uint8_t(fill < 0 ? i * 37 + 11 : fill);
            broken += length;
        }
        QVERIFY(broken > 0);
        const QString damaged = m_folder.filePath(QStringLiteral("damaged.heic"));
        {
            QFile out(damaged);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())),
                     qint64(bytes.size()));
        }
        const Converted hdr = Convert(m_handle, damaged, m_folder.filePath(QStringLiteral("d1.jpg")), true);
        const Converted plain = Convert(m_handle, damaged, m_folder.filePath(QStringLiteral("d2.jpg")), false);
        QCOMPARE(hdr.result & 0xFF, 1);
        QCOMPARE(plain.result & 0xFF, 1);
        // Either the map could not be decoded and the plain JPEG came out, or libheif made
        // something of the damaged data and it went with the picture: the picture is the same.
        const std::vector<std::vector<uint8_t>> images = MpfImages(hdr.bytes);
        if (images.empty()) {
            qInfo("plain JPEG");
            QVERIFY(hdr.bytes == plain.bytes);
        } else {
            qInfo("gain map kept");
            QCOMPARE(images.size(), size_t(2));
            QVERIFY(DecodeJpegBytes(images[0]).pixels == DecodeJpegBytes(plain.bytes).pixels);
        }
    }
};

QTEST_GUILESS_MAIN(TestCorvexGainMap)
#include "tst_corvex_gainmap.moc"
