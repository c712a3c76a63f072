// The sRGB step's kernels on YCbCr planes, compiled in: each vector kernel and the scalar
// code held to a reference made pixel by pixel here, on random planes of odd sizes whose rows
// start at any byte, in place and into other planes.
#include "corvex/picture/SrgbTransform.h"

#include <QtTest>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>

using corvex::SrgbKernel;
using corvex::SrgbLayout;
using corvex::SrgbTransform;
using corvex::Ycc420Planes;

Q_DECLARE_METATYPE(SrgbKernel)

namespace {

// Display P3: P3 primaries, D65 white, sRGB's curve, as phones write it.
std::vector<uint8_t> DisplayP3Profile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile != nullptr)
        cmsCloseProfile(profile);
    return bytes;
}

// Planes in buffers of their own, each row `pad` bytes longer than its samples and the
// first starting `offset` bytes in, so that rows start at every byte.
struct TestPlanes
{
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    bool chroma422 = false, chroma444 = false;
    int offset = 0, pad = 0;
    std::vector<uint8_t> luma, blue, red;

    TestPlanes(int w, int h, const QString &layout, int firstByte, int rowPad)
        : width(w), height(h), chroma422(layout == QLatin1String("4:2:2")), chroma444(layout == QLatin1String("4:4:4")),
          offset(firstByte), pad(rowPad)
    {
        chromaWidth = chroma444 ? width : (width + 1) / 2;
        chromaHeight = chroma444 || chroma422 ? height : (height + 1) / 2;
        luma.assign(size_t(offset) + size_t(width + pad) * size_t(height), 0);
        blue.assign(size_t(offset) + size_t(chromaWidth + pad) * size_t(chromaHeight), 0);
        red.assign(blue.size(), 0);
    }
    Ycc420Planes planes() const
    {
        return {luma.data() + offset, blue.data() + offset, red.data() + offset, width + pad,
                chromaWidth + pad,    chromaWidth + pad,    chroma422,           chroma444};
    }
    uint8_t lumaAt(int x, int y) const { return luma[size_t(offset) + size_t(y) * size_t(width + pad) + size_t(x)]; }
    uint8_t blueAt(int x, int y) const
    {
        return blue[size_t(offset) + size_t(y) * size_t(chromaWidth + pad) + size_t(x)];
    }
    uint8_t redAt(int x, int y) const
    {
        return red[size_t(offset) + size_t(y) * size_t(chromaWidth + pad) + size_t(x)];
    }
    void fill(std::mt19937 &random)
    {
        for (std::vector<uint8_t> *plane : {&luma, &blue, &red})
            for (uint8_t &sample : *plane)
                sample = uint8_t(random());
    }
};

uint8_t Clamped(double value)
{
    return uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

// The reference: each pixel made RGB with libjpeg's full-range BT.601 (JFIF), transformed by
// the transform's own RGB path, made YCbCr again in floating point, chroma the mean of the
// pixels a sample covers.
TestPlanes Reference(const TestPlanes &in, const SrgbTransform &rgb)
{
    TestPlanes out = in;
    const int blockWidth = in.chroma444 ? 1 : 2, blockHeight = in.chroma444 || in.chroma422 ? 1 : 2;
    for (int cy = 0; cy < in.chromaHeight; ++cy) {
        for (int cx = 0; cx < in.chromaWidth; ++cx) {
            const int cb = in.blueAt(cx, cy) - 128, cr = in.redAt(cx, cy) - 128;
            double blueSum = 0, redSum = 0;
            int count = 0;
            for (int y = cy * blockHeight; y < std::min(in.height, (cy + 1) * blockHeight); ++y) {
                for (int x = cx * blockWidth; x < std::min(in.width, (cx + 1) * blockWidth); ++x) {
                    const int luma = in.lumaAt(x, y);
                    uint8_t pixel[3] = {Clamped(luma + 1.402 * cr), Clamped(luma - 0.344136 * cb - 0.714136 * cr),
                                        Clamped(luma + 1.772 * cb)};
                    rgb.apply(pixel, pixel, 1);
                    const double r = pixel[0], g = pixel[1], b = pixel[2];
                    out.luma[size_t(out.offset) + size_t(y) * size_t(out.width + out.pad) + size_t(x)] =
                        Clamped(0.299 * r + 0.587 * g + 0.114 * b);
                    blueSum += -0.168736 * r - 0.331264 * g + 0.5 * b;
                    redSum += 0.5 * r - 0.418688 * g - 0.081312 * b;
                    ++count;
                }
            }
            const size_t at = size_t(out.offset) + size_t(cy) * size_t(out.chromaWidth + out.pad) + size_t(cx);
            out.blue[at] = Clamped(128 + blueSum / count);
            out.red[at] = Clamped(128 + redSum / count);
        }
    }
    return out;
}

struct Difference
{
    int largest = 0;
    double mean = 0;
    QString where;
};

Difference Compare(const TestPlanes &got, const TestPlanes &expected)
{
    Difference difference;
    double total = 0;
    size_t count = 0;
    const auto take = [&](int a, int b, const char *plane, int x, int y) {
        const int delta = std::abs(a - b);
        total += delta;
        ++count;
        if (delta > difference.largest) {
            difference.largest = delta;
            difference.where = QStringLiteral("%1 at (%2, %3): %4, expected %5").arg(plane).arg(x).arg(y).arg(a).arg(b);
        }
    };
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            take(got.lumaAt(x, y), expected.lumaAt(x, y), "luma", x, y);
    for (int y = 0; y < got.chromaHeight; ++y) {
        for (int x = 0; x < got.chromaWidth; ++x) {
            take(got.blueAt(x, y), expected.blueAt(x, y), "blue", x, y);
            take(got.redAt(x, y), expected.redAt(x, y), "red", x, y);
        }
    }
    difference.mean = count > 0 ? total / double(count) : 0;
    return difference;
}

bool SameSamples(const TestPlanes &a, const TestPlanes &b)
{
    return a.luma == b.luma && a.blue == b.blue && a.red == b.red;
}

} // namespace

class TestSrgbKernel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void kernelsMatchTheReference_data();
    void kernelsMatchTheReference();

private:
    std::shared_ptr<const SrgbTransform> m_transform;
};

void TestSrgbKernel::initTestCase()
{
    const std::vector<uint8_t> icc = DisplayP3Profile();
    QVERIFY(!icc.empty());
    m_transform = SrgbTransform::For(icc, SrgbLayout::rgb8);
    QVERIFY(m_transform != nullptr);
    QVERIFY(m_transform->takesYcc());
}

void TestSrgbKernel::kernelsMatchTheReference_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("offset"); // where the planes' first rows start in their buffers
    QTest::addColumn<int>("pad"); // bytes after each row: odd ones start rows at every byte
    QTest::addColumn<SrgbKernel>("kernel");
    const struct
    {
        const char *name;
        SrgbKernel kernel;
    } kernels[] = {{"scalar", SrgbKernel::scalar}, {"AVX2", SrgbKernel::avx2}, {"AVX-512", SrgbKernel::avx512}};
    for (const auto &kernel : kernels) {
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(what), QLatin1String(kernel.name))));
        };
        row("4:2:0, sides of whole vectors") << QStringLiteral("4:2:0") << 64 << 32 << 0 << 0 << kernel.kernel;
        row("4:2:0, odd sides") << QStringLiteral("4:2:0") << 99 << 61 << 1 << 3 << kernel.kernel;
        row("4:2:0, a tail after the widest vectors")
            << QStringLiteral("4:2:0") << 16 + 8 + 5 << 6 << 3 << 1 << kernel.kernel;
        row("4:2:0, one row") << QStringLiteral("4:2:0") << 131 << 1 << 2 << 0 << kernel.kernel;
        row("4:2:0, one column") << QStringLiteral("4:2:0") << 1 << 9 << 0 << 5 << kernel.kernel;
        row("4:2:2, odd sides") << QStringLiteral("4:2:2") << 77 << 9 << 2 << 1 << kernel.kernel;
        row("4:4:4, odd sides") << QStringLiteral("4:4:4") << 45 << 13 << 1 << 2 << kernel.kernel;
    }
}

void TestSrgbKernel::kernelsMatchTheReference()
{
    QFETCH(QString, layout);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, offset);
    QFETCH(int, pad);
    QFETCH(SrgbKernel, kernel);
    if (!SrgbTransform::Runs(kernel))
        QSKIP("this processor does not run the kernel");

    std::mt19937 random(uint32_t(width * 1000 + height));
    TestPlanes in(width, height, layout, offset, pad);
    in.fill(random);
    const TestPlanes expected = Reference(in, *m_transform);

    TestPlanes out(width, height, layout, 0, pad + 1);
    out.fill(random); // whatever was there is overwritten
    m_transform->transformYcc(in.planes(), out.planes(), width, height, 0, height, kernel);
    // The reference rounds in floating point, the kernels in fixed point, and the vector
    // kernels fuse their multiplications: a sample may be a step or two off, rarely.
    TestPlanes outAsIn = in;
    for (int y = 0; y < height; ++y) {
        std::copy_n(&out.luma[size_t(y) * size_t(width + pad + 1)], width,
                    &outAsIn.luma[size_t(offset) + size_t(y) * size_t(width + pad)]);
    }
    for (int y = 0; y < in.chromaHeight; ++y) {
        const size_t from = size_t(y) * size_t(in.chromaWidth + pad + 1);
        const size_t to = size_t(offset) + size_t(y) * size_t(in.chromaWidth + pad);
        std::copy_n(&out.blue[from], in.chromaWidth, &outAsIn.blue[to]);
        std::copy_n(&out.red[from], in.chromaWidth, &outAsIn.red[to]);
    }
    const Difference difference = Compare(outAsIn, expected);
    QVERIFY2(difference.largest <= 2, qPrintable(difference.where));
    QVERIFY2(difference.mean < 0.05, qPrintable(QString::number(difference.mean)));

    // In place, in two bands as the decoding threads split a tile: the same samples.
    TestPlanes inPlace = in;
    const int upper = (height / 2 + 1) & ~1;
    m_transform->transformYcc(inPlace.planes(), inPlace.planes(), width, height, 0, std::min(upper, height), kernel);
    m_transform->transformYcc(inPlace.planes(), inPlace.planes(), width, height, std::min(upper, height), height,
                              kernel);
    QVERIFY(SameSamples(inPlace, outAsIn));

    // Every vector kernel gives the same samples as the others.
    if (kernel != SrgbKernel::scalar) {
        TestPlanes best = in;
        m_transform->transformYcc(best.planes(), best.planes(), width, height, 0, height, SrgbKernel::best);
        QVERIFY(SameSamples(best, outAsIn));
    }
}

QTEST_GUILESS_MAIN(TestSrgbKernel)
#include "tst_srgbkernel.moc"
