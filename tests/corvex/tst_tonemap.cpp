/*
 * Tests the HDR path: which transfer characteristics are sent to tone mapping, the PQ, HLG and
 * sRGB curves, the highlight roll-off, and ToneMapper itself on single pixels and on whole rows.
 * The mapper is built from the HdrSource that HdrSourceOf derives from an NCLX description, plus a
 * bit depth. Its peak is then either fixed with setPeak or measured by feeding rows to measure,
 * before mapPixel or map is called. Most tests fix the peak at 1, so their results hang on the
 * reference white alone and not on what a picture holds.
 */
#include "corvex/picture/ToneMap.h"

#include <QTest>

#include <cmath>
#include <cstring>

using namespace corvex;

namespace {

// BT.2020 primaries (red, green, blue x and y), the D65 white point and transfer 16, PQ; tests
// copy it and overwrite transferCharacteristics.
const NclxColour kBt2020{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290, 16};

double Luminance709(const double rgb[3])
{
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

// Relative luminance of linear Display P3 and of linear BT.2020 (their white at 1).
double LuminanceP3(const double rgb[3])
{
    return 0.2289746 * rgb[0] + 0.6917385 * rgb[1] + 0.0792869 * rgb[2];
}

double Luminance2020(const double rgb[3])
{
    return 0.2627 * rgb[0] + 0.6780 * rgb[1] + 0.0593 * rgb[2];
}

} // namespace

class TestToneMap : public QObject
{
    Q_OBJECT

private slots:
    void routingRule_data();
    void routingRule();
    void sourceDescription();
    void curves_data();
    void curves();
    void rollOff_data();
    void rollOff();
    void referenceWhiteIsSdrWhite_data();
    void referenceWhiteIsSdrWhite();
    void gamutMapping_data();
    void gamutMapping();
    void peakOfPicture_data();
    void peakOfPicture();
    void rowsKeepLayoutAndAlpha_data();
    void rowsKeepLayoutAndAlpha();
};

void TestToneMap::routingRule_data()
{
    // Codes are the transfer characteristics of ITU-T H.273, as NCLX carries them.
    QTest::addColumn<int>("transfer");
    QTest::addColumn<bool>("toneMapped");
    QTest::newRow("bt709") << 1 << false;
    QTest::newRow("unspecified") << 2 << false;
    QTest::newRow("bt601") << 6 << false;
    QTest::newRow("linear") << 8 << false;
    QTest::newRow("srgb") << 13 << false;
    QTest::newRow("bt2020-10-bit-sdr") << 14 << false;
    QTest::newRow("bt2020-12-bit-sdr") << 15 << false;
    // Only PQ (16) and HLG (18) are tone mapped; linear and the BT.2020 SDR curves are not.
    QTest::newRow("pq") << 16 << true;
    QTest::newRow("smpte-428") << 17 << false;
    QTest::newRow("hlg") << 18 << true;
}

void TestToneMap::routingRule()
{
    QFETCH(int, transfer);
    QFETCH(bool, toneMapped);
    QCOMPARE(NeedsToneMapping(transfer), toneMapped);
    NclxColour colour = kBt2020;
    colour.transferCharacteristics = transfer;
    // HdrSourceOf has to agree with NeedsToneMapping: it yields a source exactly for the transfers
    // that are mapped.
    QCOMPARE(HdrSourceOf(colour).has_value(), toneMapped);
}

void TestToneMap::sourceDescription()
{
    // libheif leaves the chromaticities of primaries it has no table entry for at zero.
    const std::optional<HdrSource> unset = HdrSourceOf(NclxColour{0, 0, 0, 0, 0, 0, 0, 0, 18});
    // With all chromaticities at zero, the source falls back to BT.2020 primaries and the D65
    // white point, as greenY 0.797 and whiteX 0.3127 show.
    QVERIFY(unset.has_value());
    QCOMPARE(unset->transfer, HdrTransfer::Hlg);
    QCOMPARE(unset->primaries.greenY, 0.797);
    QCOMPARE(unset->primaries.whiteX, 0.3127);
    const NclxColour p3{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290, 16};
    // Primaries that are given are kept as they are, not replaced by BT.2020's.
    QCOMPARE(HdrSourceOf(p3)->primaries.redX, 0.680);
    QCOMPARE(HdrSourceOf(p3)->transfer, HdrTransfer::Pq);
}

void TestToneMap::curves_data()
{
    QTest::addColumn<QString>("curve");
    QTest::addColumn<double>("signal");
    QTest::addColumn<double>("light");
    QTest::addColumn<double>("tolerance");
    // PQ signals of BT.2408's table: 58 % for 203 cd/m2, 51 % for 100, 75 % for 1000.
    QTest::newRow("pq-black") << "pq" << 0.0 << 0.0 << 1e-9;
    // The tolerances are in cd/m2, because the table's signals are rounded to four digits.
    QTest::newRow("pq-100") << "pq" << 0.5081 << 100.0 << 0.2;
    QTest::newRow("pq-203") << "pq" << 0.5807 << 203.0 << 0.3;
    QTest::newRow("pq-1000") << "pq" << 0.7518 << 1000.0 << 1.0;
    QTest::newRow("pq-top") << "pq" << 1.0 << 10000.0 << 1e-6;
    QTest::newRow("hlg-black") << "hlg" << 0.0 << 0.0 << 1e-9;
    // HLG's inverse OETF is sqrt(3E) up to 1/12, so a signal of 0.5 is exactly scene light 1/12,
    // where the square root meets the logarithm.
    QTest::newRow("hlg-half") << "hlg" << 0.5 << 1.0 / 12 << 1e-9;
    QTest::newRow("hlg-top") << "hlg" << 1.0 << 1.0 << 1e-6;
    // At the joint the linear segment gives 12.92 * 0.0031308 = 0.04045.
    QTest::newRow("srgb-joint") << "srgb" << 0.04045 << 0.0031308 << 1e-5;
    // 1.055 * 0.5^(1/2.4) - 0.055 = 0.73536, the signal for half light.
    QTest::newRow("srgb-middle") << "srgb" << 0.7353569831 << 0.5 << 1e-6;
}

void TestToneMap::curves()
{
    QFETCH(QString, curve);
    QFETCH(double, signal);
    QFETCH(double, light);
    QFETCH(double, tolerance);
    if (curve == "pq") {
        QVERIFY2(std::abs(PqToNits(signal) - light) <= tolerance, qPrintable(QString::number(PqToNits(signal))));
        QVERIFY(std::abs(NitsToPq(PqToNits(signal)) - signal) < 1e-6); // PQ of 0 cd/m2 is 7e-7
    } else if (curve == "hlg") {
        QVERIFY2(std::abs(HlgToScene(signal) - light) <= tolerance, qPrintable(QString::number(HlgToScene(signal))));
    } else {
        QVERIFY2(std::abs(LinearToSrgb(light) - signal) <= tolerance, qPrintable(QString::number(LinearToSrgb(light))));
    }
}

void TestToneMap::rollOff_data()
{
    QTest::addColumn<double>("peak"); // relative to the reference white
    QTest::newRow("no-highlights") << 1.0;
    QTest::newRow("twice-reference-white") << 2.0;
    // 1000 / 203 is about 4.93: content mastered to 1000 cd/m2, measured against the 203 cd/m2
    // reference white.
    QTest::newRow("1000-nits") << 1000.0 / 203.0;
}

// Unchanged below the knee, smooth through it, rising, and white exactly at the peak.
void TestToneMap::rollOff()
{
    QFETCH(double, peak);
    const double knee = RollOffKnee(peak);
    QVERIFY(knee <= 1.0);
    QVERIFY(knee > 0.3); // mid-tones are left alone
    for (double x : {0.0, 0.01, 0.18, knee * 0.999})
        QCOMPARE(RollOffHighlights(x, peak), x);
    // At the peak and above it the output is exactly 1, so nothing clips before the peak and
    // nothing exceeds white.
    QCOMPARE(RollOffHighlights(peak, peak), 1.0);
    QCOMPARE(RollOffHighlights(peak * 3, peak), 1.0);
    // With no headroom the roll-off is a plain clip at 1: 0.7 passes unchanged and 1.5 becomes 1.
    if (peak == 1.0) {
        QCOMPARE(RollOffHighlights(0.7, peak), 0.7);
        QCOMPARE(RollOffHighlights(1.5, peak), 1.0);
        return;
    }
    // Through the knee the slope stays near 1: no kink.
    const double step = 1e-4;
    // One-sided difference quotients over 1e-4 on each side of the knee; a kink would make them
    // differ.
    const double below = (RollOffHighlights(knee, peak) - RollOffHighlights(knee - step, peak)) / step;
    const double above = (RollOffHighlights(knee + step, peak) - RollOffHighlights(knee, peak)) / step;
    QVERIFY2(std::abs(below - above) < 0.05, qPrintable(QStringLiteral("%1 vs %2").arg(below).arg(above)));
    double previous = RollOffHighlights(knee, peak);
    // A thousand samples from the knee to the peak: the curve never falls, never exceeds 1 and
    // never brightens its input.
    for (int i = 1; i <= 1000; ++i) {
        const double x = knee + (peak - knee) * i / 1000.0;
        const double y = RollOffHighlights(x, peak);
        QVERIFY2(y >= previous && y <= 1.0 && y <= x, qPrintable(QStringLiteral("at %1: %2").arg(x).arg(y)));
        previous = y;
    }
    // The reference white stays bright: no grey veil over the picture.
    QVERIFY(RollOffHighlights(1.0, peak) > 0.75);
}

void TestToneMap::referenceWhiteIsSdrWhite_data()
{
    QTest::addColumn<int>("transfer");
    QTest::addColumn<double>("signal");
    QTest::addColumn<double>("expected"); // linear output of a grey of that signal
    QTest::addColumn<double>("tolerance");
    // PQ of 203 cd/m2 is the reference white, which maps to linear 1 when the peak is 1.
    const double pq203 = NitsToPq(203.0);
    QTest::newRow("pq-reference-white") << 16 << pq203 << 1.0 << 1e-9;
    QTest::newRow("pq-100-nits") << 16 << NitsToPq(100.0) << 100.0 / 203.0 << 1e-9;
    QTest::newRow("pq-black") << 16 << 0.0 << 0.0 << 1e-9;
    // 600 cd/m2 lies above white; with the peak at 1 the roll-off clips it to 1.
    QTest::newRow("pq-above-white-clips") << 16 << NitsToPq(600.0) << 1.0 << 1e-9;
    // 75 % HLG signal is the reference white (203 cd/m2 on a 1000 cd/m2 display).
    QTest::newRow("hlg-reference-white") << 18 << 0.75 << 1.0 << 0.005;
    // HLG's system gamma of 1.2 on a 1000 cd/m2 display, scaled to the reference white: (1/12)^1.2
    // * 1000/203 is about 0.25.
    QTest::newRow("hlg-half") << 18 << 0.5 << 1000.0 / 203.0 * std::pow(1.0 / 12, 1.2) << 1e-6;
}

void TestToneMap::referenceWhiteIsSdrWhite()
{
    QFETCH(int, transfer);
    QFETCH(double, signal);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    NclxColour colour = kBt2020;
    colour.transferCharacteristics = transfer;
    ToneMapper mapper(*HdrSourceOf(colour), 10);
    // A fixed peak of 1 leaves no headroom, so the output is linear light with 1 at the reference
    // white.
    mapper.setPeak(1.0);
    const double in[3] = {signal, signal, signal};
    double out[3];
    mapper.mapPixel(in, out);
    for (double v : out)
        QVERIFY2(std::abs(v - expected) <= tolerance, qPrintable(QStringLiteral("%1 vs %2").arg(v).arg(expected)));
}

void TestToneMap::gamutMapping_data()
{
    QTest::addColumn<double>("red"); // linear BT.2020, relative to the reference white
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::addColumn<bool>("inside"); // inside Display P3
    QTest::addColumn<int>("dominant"); // the channel that stays the largest
    QTest::newRow("bt2020-green") << 0.0 << 0.5 << 0.0 << false << 1;
    QTest::newRow("bt2020-red") << 0.6 << 0.0 << 0.0 << false << 0;
    QTest::newRow("bt2020-blue") << 0.0 << 0.0 << 0.8 << false << 2;
    QTest::newRow("bt2020-cyan") << 0.0 << 0.4 << 0.4 << false << 1;
    // sRGB red's coordinates in BT.2020, taken at half light.
    QTest::newRow("srgb-red") << 0.627404 * 0.5 << 0.069097 * 0.5 << 0.016391 * 0.5 << true << 0;
    QTest::newRow("skin") << 0.45 << 0.33 << 0.25 << true << 0;
}

// Colours outside Display P3 keep their luminance and hue and give up saturation; colours
// inside are converted exactly.
void TestToneMap::gamutMapping()
{
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    QFETCH(bool, inside);
    QFETCH(int, dominant);
    ToneMapper mapper(*HdrSourceOf(kBt2020), 10);
    mapper.setPeak(1.0);
    const double linear[3] = {red, green, blue};
    double signal[3];
    for (int c = 0; c < 3; ++c)
        signal[c] = NitsToPq(linear[c] * 203.0);
    double out[3];
    mapper.mapPixel(signal, out);
    for (double v : out)
        QVERIFY(v >= 0.0 && v <= 1.0);
    // Luminance is kept: the Display P3 luminance of the output matches the BT.2020 luminance of
    // the input within 0.002.
    QVERIFY2(std::abs(LuminanceP3(out) - Luminance2020(linear)) < 0.002,
             qPrintable(QStringLiteral("%1 vs %2").arg(LuminanceP3(out)).arg(Luminance2020(linear))));
    // A rough hue check: the channel that was largest stays the largest.
    for (int c = 0; c < 3; ++c)
        QVERIFY(c == dominant || out[c] < out[dominant]);
    if (QByteArray(QTest::currentDataTag()) == "srgb-red") {
        // sRGB red at half light in linear Display P3.
        const double expected[3] = {0.8225 * 0.5, 0.0332 * 0.5, 0.0171 * 0.5};
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(out[c] - expected[c]) < 0.002, qPrintable(QStringLiteral("%1: %2").arg(c).arg(out[c])));
        const double red709[3] = {0.5, 0.0, 0.0};
        // sRGB red at half light has BT.709 luminance 0.2126 * 0.5 = 0.1063, and the P3 output
        // must carry the same.
        QVERIFY(std::abs(LuminanceP3(out) - Luminance709(red709)) < 0.002);
    }
    const double lowest = std::min({out[0], out[1], out[2]});
    // A colour inside P3 comes out with every channel above zero. One outside has a channel
    // brought down to zero, since outputs are held to 0..1.
    QCOMPARE(lowest > 0.0, inside);
}

void TestToneMap::peakOfPicture_data()
{
    QTest::addColumn<double>("highlightNits");
    QTest::addColumn<double>("share"); // of the pixels at that light; the rest at 203 cd/m2
    QTest::addColumn<double>("peak"); // expected, relative to the reference white
    QTest::newRow("no-highlights") << 203.0 << 1.0 << 1.0;
    QTest::newRow("twice-white-on-5-percent") << 406.0 << 0.05 << 2.0;
    QTest::newRow("1000-nits-on-1-percent") << 1000.0 << 0.01 << 1000.0 / 203.0;
    QTest::newRow("4000-nits-capped") << 4000.0 << 0.01 << 1000.0 / 203.0;
    QTest::newRow("hot-pixels-ignored") << 1000.0 << 0.0005 << 1.0;
}

void TestToneMap::peakOfPicture()
{
    QFETCH(double, highlightNits);
    QFETCH(double, share);
    QFETCH(double, peak);
    ToneMapper mapper(*HdrSourceOf(kBt2020), 16);
    constexpr int kWidth = 2000;
    // 16-bit codes: the PQ signal times 65535.
    const auto white = uint16_t(std::lround(NitsToPq(203.0) * 65535));
    const auto highlight = uint16_t(std::lround(NitsToPq(highlightNits) * 65535));
    // Of 2000 pixels, 5 % is 100 highlights, 1 % is 20 and 0.05 % is a single pixel.
    const int highlights = int(std::lround(kWidth * share));
    std::vector<uint16_t> row(kWidth * 3, white);
    std::fill(row.begin(), row.begin() + highlights * 3, highlight);
    std::vector<uint8_t> bytes(row.size() * 2);
    // Two bytes per sample, copied in the host's byte order, as measure takes them.
    std::memcpy(bytes.data(), row.data(), bytes.size());
    // Ten equal rows make 20000 pixels, on which one pixel per row counts as hot and is ignored.
    // The 4000 cd/m2 case expects the peak capped at 1000/203.
    for (int y = 0; y < 10; ++y)
        mapper.measure(bytes.data(), kWidth, 3);
    QVERIFY2(std::abs(mapper.peak() - peak) < 0.01, qPrintable(QString::number(mapper.peak())));
}

void TestToneMap::rowsKeepLayoutAndAlpha_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("premultiplied");
    QTest::newRow("10-bit-rgb") << 10 << 3 << false;
    QTest::newRow("10-bit-rgba") << 10 << 4 << false;
    QTest::newRow("12-bit-rgba-premultiplied") << 12 << 4 << true;
    QTest::newRow("8-bit-rgb") << 8 << 3 << false;
}

// Rows come back in their own layout: PQ reference white as the top code, alpha as it
// was, a transparent premultiplied pixel still all zero.
void TestToneMap::rowsKeepLayoutAndAlpha()
{
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(bool, premultiplied);
    // 1023 for 10 bits, 4095 for 12 and 255 for 8.
    const int maxCode = (1 << bits) - 1;
    const auto white = uint16_t(std::lround(NitsToPq(203.0) * maxCode));
    const auto grey = uint16_t(std::lround(NitsToPq(203.0 * 0.2) * maxCode));
    // Pixels: opaque white, opaque 20 % grey, (with alpha) transparent, half-covered white.
    std::vector<uint16_t> samples;
    auto add = [&](uint16_t value, int alpha) {
        // Premultiplied colour is scaled by alpha / maxCode, so the transparent pixel is all zero.
        const double cover = channels == 4 && premultiplied ? double(alpha) / maxCode : 1.0;
        for (int c = 0; c < 3; ++c)
            samples.push_back(uint16_t(std::lround(value * cover)));
        if (channels == 4)
            samples.push_back(uint16_t(alpha));
    };
    add(white, maxCode);
    add(grey, maxCode);
    add(white, 0);
    add(white, maxCode / 2);
    const int width = int(samples.size()) / channels;
    std::vector<uint8_t> row;
    for (uint16_t v : samples) {
        // Samples wider than 8 bits take two bytes, low byte first; 8-bit samples take one.
        if (bits > 8) {
            row.push_back(uint8_t(v));
            row.push_back(uint8_t(v >> 8));
        } else {
            row.push_back(uint8_t(v));
        }
    }
    ToneMapper mapper(*HdrSourceOf(kBt2020), bits);
    mapper.setPeak(1.0);
    // Converts the row in place, keeping its depth, channel count and alpha.
    mapper.map(row.data(), width, channels, premultiplied);
    auto sample = [&](int pixel, int c) {
        const size_t index = size_t(pixel) * size_t(channels) + size_t(c);
        // Reads the samples back with the same layout they were written in.
        return bits > 8 ? int(row[2 * index] | row[2 * index + 1] << 8) : int(row[index]);
    };
    for (int c = 0; c < 3; ++c) {
        // PQ reference white becomes the top code.
        QCOMPARE(sample(0, c), maxCode);
        // 20 % of white in light is about 48 % in sRGB signal.
        QVERIFY2(std::abs(sample(1, c) - LinearToSrgb(0.2) * maxCode) <= 1.5,
                 qPrintable(QString::number(sample(1, c))));
    }
    if (channels == 4) {
        QCOMPARE(sample(0, 3), maxCode);
        QCOMPARE(sample(2, 3), 0);
        QCOMPARE(sample(3, 3), maxCode / 2);
        // Half-covered white comes out near maxCode / 2 when premultiplied and stays at maxCode
        // when straight.
        const int halfWhite = premultiplied ? maxCode / 2 : maxCode;
        for (int c = 0; c < 3; ++c) {
            if (premultiplied)
                QCOMPARE(sample(2, c), 0);
            QVERIFY2(std::abs(sample(3, c) - halfWhite) <= 1, qPrintable(QString::number(sample(3, c))));
        }
    }
}

QTEST_GUILESS_MAIN(TestToneMap)
#include "tst_tonemap.moc"
