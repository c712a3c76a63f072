/*
 * Turns PQ or HLG pictures into SDR light in the output primaries of ToneMappedColour, encoded
 * with the sRGB curve. A ToneMapper built from an HdrSource and a bit depth precomputes a
 * code-to-light table, the sRGB encoding curve, an HLG gain curve and a matrix to the output
 * primaries. measure fills a histogram of each pixel's brightest channel, peak reads a highlight
 * level from it, and setPeak builds the roll-off curve that finish reads; setPeak must come before
 * map, mapPixel or the hdrGain calls. ToneMapPlane runs that order over a plane, mapping its bands
 * through RunParts with one shared const mapper.
 */
#include "corvex/picture/ToneMap.h"

#include "corvex/picture/RunParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvex {

namespace {

constexpr double kPqM1 = 2610.0 / 16384.0;
constexpr double kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0;
constexpr double kPqC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kPqC3 = 2392.0 / 4096.0 * 32.0;

constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 1.0 - 4.0 * kHlgA;
const double kHlgC = 0.5 - kHlgA * std::log(4.0 * kHlgA);
// The HLG system gamma for a 1000 cd/m2 display.
constexpr double kHlgGamma = 1.2;

constexpr double kMaxPeak = kHdrPeakNits / kReferenceWhiteNits;
constexpr int kCurvePoints = 4096;
// Peak histogram: one bin for all light up to the reference white, kPeakBins bins up to
// kMaxPeak, one for all above.
constexpr int kPeakBins = 512;
// Share of measured pixels allowed above the chosen peak: of 1,000,000 measured pixels, 1000 may
// be brighter.
constexpr double kPeakShare = 0.001;
// Pixels per piece when 16-bit rows are copied through a stack buffer of kChunk * 4 samples,
// enough for four channels.
constexpr int kChunk = 256;
// Points of the sampled roll-off (knee to peak) and HLG gain (luminance 0 to 1) curves.
constexpr int kRollOffPoints = 4096;
constexpr int kGainPoints = 16384;

// The curve sampled at `points` + 1 even steps over [0, 1], read with linear interpolation.
inline double Interpolate(const std::vector<float> &curve, double position01)
{
    // Position is clamped to [0, last] (NaN gives 0); index is capped at last - 1 so at[1] exists
    // and 1.0 yields the final point with fraction 1. A 5-point curve read at 0.3 gives position
    // 1.2, index 1, fraction 0.2. The curve needs at least two points.
    const int last = int(curve.size()) - 1;
    const double position = position01 > 0.0 ? std::min(position01, 1.0) * last : 0.0;
    const int index = std::min(int(position), last - 1);
    const double fraction = position - index;
    const float *at = curve.data() + index;
    return at[0] + fraction * (at[1] - at[0]);
}

// Primaries assumed when the nclx ones are missing.
const NclxColour kBt2020{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290, 0};

} // namespace

HdrTransfer HdrTransferOf(int transferCharacteristics)
{
    // Transfer characteristics code 16 selects PQ, 18 selects HLG; every other code is treated as
    // not HDR.
    switch (transferCharacteristics) {
    case 16:
        return HdrTransfer::Pq;
    case 18:
        return HdrTransfer::Hlg;
    default:
        return HdrTransfer::None;
    }
}

bool NeedsToneMapping(int transferCharacteristics)
{
    return HdrTransferOf(transferCharacteristics) != HdrTransfer::None;
}

std::optional<HdrSource> HdrSourceOf(const NclxColour &nclx)
{
    const HdrTransfer transfer = HdrTransferOf(nclx.transferCharacteristics);
    if (transfer == HdrTransfer::None)
        return std::nullopt;
    // A zero or negative Y for any primary or the white point counts as unknown, and BT.2020
    // primaries are used instead.
    const bool known = nclx.redY > 0 && nclx.greenY > 0 && nclx.blueY > 0 && nclx.whiteY > 0;
    return HdrSource{transfer, known ? nclx : kBt2020};
}

NclxColour ToneMappedColour()
{
    return {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290, 13};
}

std::vector<uint8_t> ToneMappedProfile()
{
    return BuildIccProfile(ToneMappedColour());
}

double PqToNits(double signal)
{
    // Clamped signal in, nits out, the inverse of NitsToPq; p - kPqC1 is floored at 0 so the
    // lowest signals give 0 nits. Signal 1 gives p = 1 and a ratio of 0.1640625 / 0.1640625, so
    // 10000 nits.
    const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1.0 / kPqM2);
    return 10000.0 * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1.0 / kPqM1);
}

double NitsToPq(double nits)
{
    // Nits clamped to 0..10000; 10000 gives y = 1 and (kPqC1 + kPqC2) / (1 + kPqC3) = 1, the top
    // signal.
    const double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), kPqM1);
    return std::pow((kPqC1 + kPqC2 * y) / (1.0 + kPqC3 * y), kPqM2);
}

double HlgToScene(double signal)
{
    const double e = std::clamp(signal, 0.0, 1.0);
    // Scene light in 0..1: signal 0.5 gives 1/12 from the square-law half, and signal 1 gives 1.0
    // from the exponential half.
    if (e <= 0.5)
        return e * e / 3.0;
    return (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12.0;
}

double LinearToSrgb(double linear)
{
    const double v = std::clamp(linear, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double RollOffKnee(double sourcePeak)
{
    // A peak at or below reference white needs no roll-off. The knee is the same point
    // RollOffHighlights computes, returned as light relative to reference white, so setPeak's
    // table starts where the curve begins to bend.
    if (sourcePeak <= 1.0)
        return 1.0;
    const double sourceMax = NitsToPq(sourcePeak * kReferenceWhiteNits);
    const double maxLum = NitsToPq(kReferenceWhiteNits) / sourceMax;
    const double knee = std::max(1.5 * maxLum - 0.5, 0.0);
    return PqToNits(knee * sourceMax) / kReferenceWhiteNits;
}

double RollOffHighlights(double relative, double sourcePeak)
{
    // Negative and NaN light both become 0.
    if (!(relative > 0.0))
        return 0.0;
    // With no headroom, or at or beyond the peak, light is just clipped to reference white.
    if (sourcePeak <= 1.0 || relative >= sourcePeak)
        return std::min(relative, 1.0);
    // The EETF works on PQ signals normalised to the source's range.
    const double sourceMax = NitsToPq(sourcePeak * kReferenceWhiteNits);
    const double maxLum = NitsToPq(kReferenceWhiteNits) / sourceMax;
    const double knee = std::max(1.5 * maxLum - 0.5, 0.0);
    const double e1 = NitsToPq(relative * kReferenceWhiteNits) / sourceMax;
    if (e1 < knee)
        return relative;
    // A Hermite segment from the knee (t = 0, e2 = knee) to the normalised top (t = 1, e2 =
    // maxLum), and maxLum is reference white's signal, so the source peak lands on exactly 1.0.
    const double t = (e1 - knee) / (1.0 - knee);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1.0 - knee) + (-2 * t3 + 3 * t2) * maxLum;
    return std::min(PqToNits(e2 * sourceMax) / kReferenceWhiteNits, 1.0);
}

// Bits are clamped to 1..16, so 10 bits give m_maxCode 1023; the histogram has kPeakBins + 2 bins.
ToneMapper::ToneMapper(const HdrSource &source, int bits)
    : m_transfer(source.transfer), m_maxCode((1 << std::clamp(bits, 1, 16)) - 1), m_histogram(kPeakBins + 2, 0)
{
    // One light value per code: HLG scene light in 0..1, or PQ light relative to reference white,
    // so the top PQ code gives 10000 / kReferenceWhiteNits.
    m_linear.resize(size_t(m_maxCode) + 1);
    for (int code = 0; code <= m_maxCode; ++code) {
        const double signal = double(code) / m_maxCode;
        m_linear[size_t(code)] =
            float(m_transfer == HdrTransfer::Hlg ? HlgToScene(signal) : PqToNits(signal) / kReferenceWhiteNits);
    }
    m_curve.resize(kCurvePoints + 1);
    for (int i = 0; i <= kCurvePoints; ++i)
        m_curve[size_t(i)] = float(LinearToSrgb(double(i) / kCurvePoints));
    // A pixel of scene luminance Y is scaled by kMaxPeak * Y^(gamma - 1), so its luminance becomes
    // kMaxPeak * Y^1.2 and Y = 1 lands on kMaxPeak.
    if (m_transfer == HdrTransfer::Hlg) {
        m_hlgGain.resize(kGainPoints + 1);
        for (int i = 0; i <= kGainPoints; ++i)
            m_hlgGain[size_t(i)] = float(kMaxPeak * std::pow(double(i) / kGainPoints, kHlgGamma - 1.0));
    }

    // Source RGB is taken to output RGB through D50 XYZ; the Y rows of the plain XYZ matrices give
    // the luminance weights, source ones for the HLG gain and output ones for desaturation.
    const ColourMatrix sourceToXyz = RgbToD50(source.primaries);
    const ColourMatrix outputToXyz = RgbToD50(ToneMappedColour());
    const ColourMatrix toOutput = MultiplyMatrices(InverseMatrix(outputToXyz), sourceToXyz);
    const ColourMatrix sourceLuma = RgbToXyz(source.primaries);
    const ColourMatrix outputLuma = RgbToXyz(ToneMappedColour());
    for (int i = 0; i < 3; ++i) {
        m_sourceLuma[i] = sourceLuma[1][size_t(i)];
        m_outputLuma[i] = outputLuma[1][size_t(i)];
        for (int j = 0; j < 3; ++j)
            m_toOutput[i][j] = toOutput[size_t(i)][size_t(j)];
    }
}

void ToneMapper::toOutputLight(double r, double g, double b, double out[3]) const
{
    if (m_transfer == HdrTransfer::Hlg) {
        // BT.2100's OOTF for a 1000 cd/m2 display: 75 % signal lands on 203 cd/m2.
        const double ys = m_sourceLuma[0] * r + m_sourceLuma[1] * g + m_sourceLuma[2] * b;
        const double gain = Interpolate(m_hlgGain, ys);
        r *= gain;
        g *= gain;
        b *= gain;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = m_toOutput[i][0] * r + m_toOutput[i][1] * g + m_toOutput[i][2] * b;
    // Colours outside Display P3 are moved towards the grey of their own luminance, just
    // as far as needed: luminance and hue kept, saturation given up.
    const double lowest = std::min({out[0], out[1], out[2]});
    if (lowest < 0.0) {
        const double y = m_outputLuma[0] * out[0] + m_outputLuma[1] * out[1] + m_outputLuma[2] * out[2];
        if (y <= 0.0) {
            out[0] = out[1] = out[2] = 0.0;
            return;
        }
        // keep puts the lowest channel exactly on grey's zero: y 0.5 and lowest -0.25 give keep
        // 2/3, and 0.5 + 2/3 * (-0.75) = 0; the max only absorbs rounding.
        const double keep = y / (y - lowest);
        for (int i = 0; i < 3; ++i)
            out[i] = std::max(y + keep * (out[i] - y), 0.0);
    }
}

void ToneMapper::finish(double light[3]) const
{
    // The roll-off scales all three channels alike, by the brightest, so hues stay.
    const double brightest = std::max({light[0], light[1], light[2]});
    // m_knee, m_peak and m_rollOff come from setPeak; at or above the peak the brightest channel
    // goes to 1.0, and the others keep their ratio to it.
    if (brightest > m_knee) {
        const double rolled =
            brightest >= m_peak ? 1.0 : Interpolate(m_rollOff, (brightest - m_knee) / (m_peak - m_knee));
        const double scale = rolled / brightest;
        for (int i = 0; i < 3; ++i)
            light[i] *= scale;
    }
    for (int i = 0; i < 3; ++i)
        light[i] = std::clamp(light[i], 0.0, 1.0);
}

void ToneMapper::mapPixel(const double signal[3], double linearOut[3]) const
{
    double linear[3];
    for (int i = 0; i < 3; ++i) {
        // Computed from the signal rather than the m_linear table, so fractional signals between
        // codes are mapped exactly.
        linear[i] = m_transfer == HdrTransfer::Hlg ? HlgToScene(signal[i]) : PqToNits(signal[i]) / kReferenceWhiteNits;
    }
    toOutputLight(linear[0], linear[1], linear[2], linearOut);
    finish(linearOut);
}

double ToneMapper::hdrGain(const double signal[3]) const
{
    double linear[3];
    for (int i = 0; i < 3; ++i)
        linear[i] = m_transfer == HdrTransfer::Hlg ? HlgToScene(signal[i]) : PqToNits(signal[i]) / kReferenceWhiteNits;
    return gainOfLight(linear);
}

double ToneMapper::hdrGainOfCodes(unsigned red, unsigned green, unsigned blue) const
{
    // Codes above m_maxCode read the top entry.
    const auto linear = [this](unsigned code) { return double(m_linear[std::min<size_t>(code, size_t(m_maxCode))]); };
    const double light[3] = {linear(red), linear(green), linear(blue)};
    return gainOfLight(light);
}

double ToneMapper::gainOfLight(const double linear[3]) const
{
    double light[3];
    toOutputLight(linear[0], linear[1], linear[2], light);
    // The brightest channel before the roll-off, capped at kMaxPeak, over the same after finish:
    // 4.0 rolled to 1.0 gives a gain of 4; black and dimmed-nothing pixels give 1.
    const double hdr = std::min(std::max({light[0], light[1], light[2]}), kHdrPeakNits / kReferenceWhiteNits);
    finish(light);
    const double sdr = std::max({light[0], light[1], light[2]});
    return sdr > 0.0 ? std::max(hdr / sdr, 1.0) : 1.0;
}

template <typename Sample> void ToneMapper::measureRow(const Sample *row, int width, int channels)
{
    for (int x = 0; x < width; ++x, row += channels) {
        double light[3];
        toOutputLight(m_linear[std::min<size_t>(row[0], size_t(m_maxCode))],
                      m_linear[std::min<size_t>(row[1], size_t(m_maxCode))],
                      m_linear[std::min<size_t>(row[2], size_t(m_maxCode))], light);
        const double brightest = std::max({light[0], light[1], light[2]});
        // Bin 0 holds light up to reference white, the last bin light above kMaxPeak; light
        // exactly at kMaxPeak is capped into bin kPeakBins. Light halfway between 1 and kMaxPeak
        // lands in bin 257.
        size_t bin = 0;
        if (brightest > kMaxPeak)
            bin = kPeakBins + 1;
        else if (brightest > 1.0)
            bin = 1 + std::min(size_t((brightest - 1.0) / (kMaxPeak - 1.0) * kPeakBins), size_t(kPeakBins - 1));
        ++m_histogram[bin];
    }
    m_measured += uint64_t(width);
}

void ToneMapper::measure(const uint8_t *row, int width, int channels)
{
    // Only RGB or RGBA rows are measured; alpha is never read.
    if (channels < 3 || channels > 4 || width <= 0)
        return;
    if (m_maxCode <= 255) {
        measureRow(row, width, channels);
        return;
    }
    // 16-bit samples need not be aligned in the plane: copied a piece at a time.
    uint16_t samples[kChunk * 4];
    for (int x = 0; x < width; x += kChunk) {
        const int count = std::min(kChunk, width - x);
        const size_t bytes = size_t(count) * size_t(channels) * 2;
        std::memcpy(samples, row + size_t(x) * size_t(channels) * 2, bytes);
        measureRow(samples, count, channels);
    }
}

void ToneMapper::addMeasurements(const ToneMapper &other)
{
    // Merges another mapper's measurements of other rows; only the bins both histograms have are
    // added.
    for (size_t bin = 0; bin < m_histogram.size() && bin < other.m_histogram.size(); ++bin)
        m_histogram[bin] += other.m_histogram[bin];
    m_measured += other.m_measured;
}

double ToneMapper::peak() const
{
    const uint64_t allowed = uint64_t(double(m_measured) * kPeakShare);
    uint64_t above = 0;
    // Counts down from the top bin and stops at the first whose pixels push the total past the
    // allowance, returning that bin's upper edge. With no measurements, allowed is 0 and nothing
    // exceeds it, so the result is 1.0.
    for (size_t bin = m_histogram.size(); bin-- > 1;) {
        above += m_histogram[bin];
        if (above > allowed)
            return bin == kPeakBins + 1 ? kMaxPeak : 1.0 + double(bin) / kPeakBins * (kMaxPeak - 1.0);
    }
    return 1.0;
}

void ToneMapper::setPeak(double peak)
{
    // With a peak of 1 the knee is also 1, and finish then never reaches the table, so (brightest
    // - m_knee) / (m_peak - m_knee) never divides by zero.
    m_peak = std::clamp(peak, 1.0, kMaxPeak);
    m_knee = RollOffKnee(m_peak);
    m_rollOff.resize(kRollOffPoints + 1);
    for (int i = 0; i <= kRollOffPoints; ++i)
        m_rollOff[size_t(i)] = float(RollOffHighlights(m_knee + (m_peak - m_knee) * i / kRollOffPoints, m_peak));
}

template <typename Sample> void ToneMapper::mapRow(Sample *row, int width, int channels, bool premultiplied) const
{
    const bool alpha = channels == 4;
    for (int x = 0; x < width; ++x, row += channels) {
        double codes[3];
        for (int c = 0; c < 3; ++c)
            codes[c] = std::min<double>(row[c], m_maxCode);
        const double a = alpha ? std::min<double>(row[3], m_maxCode) : m_maxCode;
        // Premultiplied colour is first divided by alpha and rounded to a whole code so it indexes
        // m_linear; alpha 0 gives black. The encoded result is multiplied back, and alpha itself
        // is left unchanged.
        if (premultiplied && alpha) {
            for (double &code : codes)
                code = a > 0 ? std::min(std::round(code * m_maxCode / a), double(m_maxCode)) : 0.0;
        }
        double light[3];
        toOutputLight(m_linear[size_t(codes[0])], m_linear[size_t(codes[1])], m_linear[size_t(codes[2])], light);
        finish(light);
        for (int c = 0; c < 3; ++c) {
            double signal = Interpolate(m_curve, light[c]);
            if (premultiplied && alpha)
                signal *= a / m_maxCode;
            // Light is within 0..1 after finish, so the curve value is too; adding 0.5 rounds to
            // the nearest code.
            row[c] = Sample(signal * m_maxCode + 0.5);
        }
    }
}

void ToneMapper::map(uint8_t *row, int width, int channels, bool premultiplied) const
{
    if (channels < 3 || channels > 4 || width <= 0)
        return;
    if (m_maxCode <= 255) {
        mapRow(row, width, channels, premultiplied);
        return;
    }
    // Each piece is copied in, mapped and copied back to the same bytes.
    uint16_t samples[kChunk * 4];
    for (int x = 0; x < width; x += kChunk) {
        const int count = std::min(kChunk, width - x);
        const size_t bytes = size_t(count) * size_t(channels) * 2;
        uint8_t *at = row + size_t(x) * size_t(channels) * 2;
        std::memcpy(samples, at, bytes);
        mapRow(samples, count, channels, premultiplied);
        std::memcpy(at, samples, bytes);
    }
}

void ToneMapPlane(const HdrSource &source, uint8_t *plane, ptrdiff_t stride, int width, int height, int channels,
                  int bits, bool premultiplied, int threads)
{
    ToneMapper mapper(source, bits);
    // The peak is estimated from every fourth row, starting at row 0.
    for (int y = 0; y < height; y += 4)
        mapper.measure(plane + y * stride, width, channels);
    mapper.setPeak(mapper.peak());

    // Band edges are computed in 64 bits: height 10 over 3 bands gives rows 0-2, 3-5 and 6-9.
    const int bands = std::clamp(threads, 1, std::max(height, 1));
    auto mapBand = [&](int band) {
        const int first = int(int64_t(height) * band / bands);
        const int last = int(int64_t(height) * (band + 1) / bands);
        for (int y = first; y < last; ++y)
            mapper.map(plane + y * stride, width, channels, premultiplied);
    };
    // map is const, so all bands share the one measured mapper.
    RunParts(bands, mapBand);
}

} // namespace corvex
