/*
 * Turns gain map metadata into an IsoGainMapMetadata from either of two carriers: the ISO 21496-1
 * binary record (bare, or behind a 'tmap' item's version byte) or hdrgm XMP text.
 * JpegGainMapParams then turns that into the GainMapParams a JPEG gain map takes. Both parsers
 * read every field first and validate afterwards, refusing a zero denominator and a gamma that is
 * not positive. Both leave all three channel records filled, copying channel 0 when the source has
 * only one. JpegGainMapParams refuses what the JPEG form cannot express.
 */
#include "corvex/container/GainMapMetadata.h"

#include "corvex/container/HeifBoxes.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace corvex {

namespace {

constexpr uint8_t kMultiChannel = 0x80;
constexpr uint8_t kUseBaseColourSpace = 0x40;
constexpr uint8_t kCommonDenominator = 0x08;
constexpr uint8_t kBackwardDirection = 0x04;

// Reinterprets a field read as unsigned 32 bits as two's-complement signed, so 0xFFFFFFFF becomes
// -1 rather than 4294967295.
int64_t Signed(uint32_t bits)
{
    return int64_t(int32_t(bits));
}

} // namespace

std::optional<IsoGainMapMetadata> ParseIsoGainMapMetadata(const uint8_t *data, size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    ByteReader in(data, size);
    IsoGainMapMetadata meta;
    meta.minimumVersion = uint16_t(in.u16());
    meta.writerVersion = uint16_t(in.u16());
    // A reader of version 0 must not read what needs a later one.
    if (in.failed() || meta.minimumVersion != 0)
        return std::nullopt;
    const uint32_t flags = in.u8();
    meta.multiChannel = (flags & kMultiChannel) != 0;
    meta.useBaseColourSpace = (flags & kUseBaseColourSpace) != 0;
    meta.commonDenominator = (flags & kCommonDenominator) != 0;
    meta.backwardDirection = (flags & kBackwardDirection) != 0;
    meta.channelCount = meta.multiChannel ? 3 : 1;

    // With the common-denominator flag, one u32 denominator comes before the headrooms and serves
    // every value; without it, each value reads its own.
    uint32_t common = 1;
    if (meta.commonDenominator)
        common = in.u32();
    // Each call consumes the next numerator and, unless it is shared, its denominator, so the
    // calls below must follow the byte layout in order.
    const auto next = [&](bool isSigned) {
        GainMapRational r;
        const uint32_t n = in.u32();
        r.numerator = isSigned ? Signed(n) : int64_t(n);
        r.denominator = meta.commonDenominator ? common : in.u32();
        return r;
    };
    meta.baseHdrHeadroom = next(false);
    meta.alternateHdrHeadroom = next(false);
    for (int c = 0; c < meta.channelCount; ++c) {
        GainMapChannel &channel = meta.channels[c];
        channel.gainMapMin = next(true);
        channel.gainMapMax = next(true);
        channel.gamma = next(false);
        channel.baseOffset = next(true);
        channel.alternateOffset = next(true);
    }
    // Failure is checked once, after all the reads; a short record is refused here.
    if (in.failed())
        return std::nullopt;
    const auto sound = [](const GainMapRational &r) { return r.denominator != 0; };
    if (!sound(meta.baseHdrHeadroom) || !sound(meta.alternateHdrHeadroom))
        return std::nullopt;
    for (int c = 0; c < meta.channelCount; ++c) {
        const GainMapChannel &channel = meta.channels[c];
        if (!sound(channel.gainMapMin) || !sound(channel.gainMapMax) || !sound(channel.gamma)
            || !sound(channel.baseOffset) || !sound(channel.alternateOffset) || channel.gamma.numerator <= 0)
            return std::nullopt;
    }
    // With one channel record, channels 1 and 2 become copies of channel 0 so callers can index
    // any channel; channelCount still says 1.
    for (int c = meta.channelCount; c < 3; ++c)
        meta.channels[c] = meta.channels[0];
    return meta;
}

std::optional<IsoGainMapMetadata> ParseTmapItemData(const std::vector<uint8_t> &data)
{
    if (data.empty() || data[0] != 0)
        return std::nullopt;
    return ParseIsoGainMapMetadata(data.data() + 1, data.size() - 1);
}

namespace {

// The value of hdrgm:name in the packet, as an attribute or an element; unset when absent,
// empty when present but not a plain value (a sequence per channel).
std::optional<std::string_view> HdrgmValue(std::string_view xmp, std::string_view name)
{
    const std::string key = "hdrgm:" + std::string(name);
    // Each occurrence of the key is tried in turn; it counts only when followed directly by =" or
    // =' (an attribute) or by > after a < (an element), so a longer name or a closing tag is
    // passed over.
    for (size_t at = xmp.find(key); at != std::string_view::npos; at = xmp.find(key, at + 1)) {
        const size_t after = at + key.size();
        if (after >= xmp.size())
            break;
        if (xmp[after] == '=' && after + 1 < xmp.size() && (xmp[after + 1] == '"' || xmp[after + 1] == '\'')) {
            // The closing quote must match the opening one; an unterminated value gives an empty
            // view, which then fails as a number.
            const size_t end = xmp.find(xmp[after + 1], after + 2);
            if (end == std::string_view::npos)
                return std::string_view();
            return xmp.substr(after + 2, end - after - 2);
        }
        if (xmp[after] == '>' && at > 0 && xmp[at - 1] == '<') {
            // An element's text runs to the next '<'; when it holds a nested sequence, that text
            // is whitespace, which the number conversion below refuses.
            const size_t end = xmp.find('<', after + 1);
            if (end == std::string_view::npos)
                return std::string_view();
            return xmp.substr(after + 1, end - after - 1);
        }
    }
    return std::nullopt;
}

std::optional<GainMapRational> XmpFraction(std::string_view xmp, std::string_view name, double absent)
{
    // An absent value takes the given default; a present one must parse entirely as a number, with
    // no trailing text or spaces.
    const std::optional<std::string_view> text = HdrgmValue(xmp, name);
    double value = absent;
    if (text) {
        const std::string number(*text);
        char *end = nullptr;
        value = std::strtod(number.c_str(), &end);
        if (number.empty() || end == number.c_str() || *end != '\0')
            return std::nullopt;
    }
    // Every value becomes a fraction over a million, rounded: 2.5 gives 2500000/1000000 and 1/64
    // gives 15625/1000000. Beyond about ±2147.48 the numerator would not fit 32 signed bits, so
    // the value is refused.
    constexpr double kDenominator = 1000000.0;
    const double n = std::round(value * kDenominator);
    if (!std::isfinite(n) || std::abs(n) > 2147483647.0)
        return std::nullopt;
    return GainMapRational{int64_t(n), uint32_t(kDenominator)};
}

} // namespace

std::optional<IsoGainMapMetadata> ParseHdrgmXmp(std::string_view xmp)
{
    const std::optional<GainMapRational> max = XmpFraction(xmp, "GainMapMax", 0);
    // The separate presence test is needed because XmpFraction would supply 0 for a missing
    // GainMapMax.
    if (!HdrgmValue(xmp, "GainMapMax") || !max)
        return std::nullopt;
    IsoGainMapMetadata meta;
    meta.useBaseColourSpace = true;
    GainMapChannel &c = meta.channels[0];
    c.gainMapMax = *max;
    const std::optional<GainMapRational> min = XmpFraction(xmp, "GainMapMin", 0);
    const std::optional<GainMapRational> gamma = XmpFraction(xmp, "Gamma", 1);
    const std::optional<GainMapRational> offsetSdr = XmpFraction(xmp, "OffsetSDR", 1.0 / 64);
    const std::optional<GainMapRational> offsetHdr = XmpFraction(xmp, "OffsetHDR", 1.0 / 64);
    const std::optional<GainMapRational> capacityMin = XmpFraction(xmp, "HDRCapacityMin", 0);
    // The default is the already-rounded GainMapMax, so the two are equal when the packet omits
    // HDRCapacityMax.
    const std::optional<GainMapRational> capacityMax = XmpFraction(xmp, "HDRCapacityMax", max->value());
    if (!min || !gamma || !offsetSdr || !offsetHdr || !capacityMin || !capacityMax || gamma->numerator <= 0
        || capacityMin->numerator < 0 || capacityMax->numerator < 0)
        return std::nullopt;
    c.gainMapMin = *min;
    c.gamma = *gamma;
    c.baseOffset = *offsetSdr;
    c.alternateOffset = *offsetHdr;
    meta.baseHdrHeadroom = *capacityMin;
    meta.alternateHdrHeadroom = *capacityMax;
    const std::optional<std::string_view> hdrBase = HdrgmValue(xmp, "BaseRenditionIsHDR");
    meta.backwardDirection = hdrBase && (*hdrBase == "True" || *hdrBase == "true");
    // Only channel 0 is filled from XMP; multiChannel stays false and the other two channels copy
    // it.
    meta.channels[1] = meta.channels[2] = c;
    return meta;
}

std::optional<GainMapParams> JpegGainMapParams(const IsoGainMapMetadata &metadata)
{
    const GainMapChannel &c = metadata.channels[0];
    const double base = metadata.baseHdrHeadroom.value();
    const double alternate = metadata.alternateHdrHeadroom.value();
    // The negated comparison also refuses NaN headrooms; equal headrooms, such as 0 and 0, leave
    // no HDR range to map into.
    if (metadata.multiChannel || !metadata.useBaseColourSpace || metadata.backwardDirection || !(alternate > base))
        return std::nullopt;
    GainMapParams params;
    params.minLog2 = c.gainMapMin.value();
    params.maxLog2 = c.gainMapMax.value();
    params.gamma = c.gamma.value();
    params.offsetSdr = c.baseOffset.value();
    params.offsetHdr = c.alternateOffset.value();
    params.capacityMinLog2 = base;
    params.capacityMaxLog2 = alternate;
    // Below a hundredth of a stop there is nothing for an HDR screen to show.
    if (!(params.maxLog2 >= params.minLog2) || !std::isfinite(params.gamma) || !(params.maxLog2 >= 0.01))
        return std::nullopt;
    return params;
}

} // namespace corvex
