// The area-average resampler used for pictures to look at: the right size, rows handed in
// bands of any height, the sample positions where they belong, and a picture close to Qt's
// own smooth scale.
#include "corvex/picture/AreaResampler.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace corvex;

namespace {

// A plane of samples as the resampler takes them, stride = width x sample size.
struct Plane
{
    int width = 0, height = 0, bytes = 1;
    std::vector<uint8_t> data;

    Plane(int w, int h, int sampleBytes) : width(w), height(h), bytes(sampleBytes), data(size_t(w * h * sampleBytes)) {}
    ptrdiff_t stride() const { return ptrdiff_t(width) * bytes; }
    uint8_t *row(int y) { return data.data() + ptrdiff_t(y) * stride(); }
    int at(int x, int y) const
    {
        const uint8_t *p = data.data() + ptrdiff_t(y) * stride() + ptrdiff_t(x) * bytes;
        if (bytes == 1)
            return *p;
        uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    }
    void set(int x, int y, int value)
    {
        uint8_t *p = row(y) + ptrdiff_t(x) * bytes;
        if (bytes == 1) {
            *p = uint8_t(value);
        } else {
            const uint16_t sample = uint16_t(value);
            std::memcpy(p, &sample, 2);
        }
    }
};

// Scales the whole source through a fresh resampler, band rows at a time; an empty plane
// when the resampler refuses or does not finish every target row.
Plane Scale(Plane &source, int width, int height, int bits, int band)
{
    Plane target(width, height, source.bytes);
    const auto resampler = NewAreaResampler(source.width, source.height, width, height, bits);
    if (!resampler)
        return Plane(0, 0, 1);
    int done = 0;
    for (int first = 0; first < source.height; first += band) {
        const int count = std::min(band, source.height - first);
        const int now =
            resampler->addRows(source.row(first), source.stride(), first, count, target.data.data(), target.stride());
        if (now < done)
            return Plane(0, 0, 1);
        done = now;
    }
    return done == height ? target : Plane(0, 0, 1);
}

// A picture with detail at every scale: gradients, a fine checkerboard, rings.
int Detailed(int x, int y, int width, int height, int largest)
{
    const double u = double(x) / width, v = double(y) / height;
    double value = 0.4 * u + 0.2 * v;
    if (x < width / 3)
        value += ((x + y) % 2 != 0) ? 0.3 : 0.0;
    const double r = std::hypot(u - 0.6, v - 0.5);
    value += 0.1 * (1 + std::sin(r * 60));
    return int(std::lround(std::clamp(value, 0.0, 1.0) * largest));
}

} // namespace

class TestAreaResampler : public QObject
{
    Q_OBJECT
private slots:
    void sizesAndSamplePositions_data();
    void sizesAndSamplePositions();
    void closeToQtSmoothScale_data();
    void closeToQtSmoothScale();
    void refusesWhatItCannotShrink_data();
    void refusesWhatItCannotShrink();
};

void TestAreaResampler::sizesAndSamplePositions_data()
{
    QTest::addColumn<int>("sourceWidth");
    QTest::addColumn<int>("sourceHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("band"); // source rows handed in at a time
    QTest::newRow("thumbnail-item-320-to-256") << 320 << 240 << 256 << 192 << 8 << 32;
    QTest::newRow("halved") << 640 << 480 << 320 << 240 << 8 << 32;
    QTest::newRow("phone-photo-to-256") << 4032 << 3024 << 256 << 192 << 8 << 32;
    QTest::newRow("phone-photo-to-1024-one-band") << 4032 << 3024 << 1024 << 768 << 8 << 3024;
    QTest::newRow("upright-portrait") << 240 << 320 << 192 << 256 << 8 << 7;
    QTest::newRow("odd-factor-row-by-row") << 1001 << 667 << 300 << 200 << 8 << 1;
    QTest::newRow("chroma-plane-odd-sizes") << 161 << 121 << 129 << 97 << 8 << 32;
    QTest::newRow("same-size") << 64 << 48 << 64 << 48 << 8 << 5;
    QTest::newRow("to-one-pixel") << 300 << 200 << 1 << 1 << 8 << 32;
    QTest::newRow("one-row-high") << 500 << 1 << 100 << 1 << 8 << 1;
    QTest::newRow("16-bit-camera") << 4240 << 2832 << 256 << 171 << 16 << 32;
    QTest::newRow("16-bit-small-shrink") << 333 << 250 << 300 << 225 << 16 << 11;
    QTest::newRow("16-bit-thumbnail-item-to-256") << 320 << 240 << 256 << 192 << 16 << 32;
    QTest::newRow("16-bit-by-3.3-row-by-row") << 1000 << 700 << 300 << 210 << 16 << 1;
}

// The mean of the step function t -> floor(t) (sample i held over [i, i + 1)) over [begin, end).
double MeanOfSteps(double begin, double end)
{
    const auto integral = [](double t) {
        const double whole = std::floor(t);
        return whole * (whole - 1) / 2 + whole * (t - whole);
    };
    return (integral(end) - integral(begin)) / (end - begin);
}

// On a plane whose samples grow evenly along x and y, the mean over each target sample's area
// has a closed form: every target sample is known without another resampler, and a sample put
// half a pixel off, a weight lost at a band's edge or a row left out shows.
void TestAreaResampler::sizesAndSamplePositions()
{
    QFETCH(int, sourceWidth);
    QFETCH(int, sourceHeight);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(int, band);
    const int largest = bits > 8 ? 65535 : 255;
    const double across = 0.6 * largest / std::max(1, sourceWidth - 1);
    const double down = 0.4 * largest / std::max(1, sourceHeight - 1);
    Plane source(sourceWidth, sourceHeight, bits > 8 ? 2 : 1);
    for (int y = 0; y < sourceHeight; ++y)
        for (int x = 0; x < sourceWidth; ++x)
            source.set(x, y, int(std::lround(across * x + down * y)));
    const Plane target = Scale(source, width, height, bits, band);
    QCOMPARE(target.width, width);
    QCOMPARE(target.height, height);
    double worst = 0;
    for (int y = 0; y < height; ++y) {
        const double rows = MeanOfSteps(double(y) * sourceHeight / height, double(y + 1) * sourceHeight / height);
        for (int x = 0; x < width; ++x) {
            const double columns = MeanOfSteps(double(x) * sourceWidth / width, double(x + 1) * sourceWidth / width);
            worst = std::max(worst, std::abs(target.at(x, y) - (across * columns + down * rows)));
        }
    }
    // Half a step for the source's own rounding, half for the target's.
    QVERIFY2(worst <= 1.0 + 1e-3, qPrintable(QString::number(worst)));
}

void TestAreaResampler::closeToQtSmoothScale_data()
{
    QTest::addColumn<int>("sourceWidth");
    QTest::addColumn<int>("sourceHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("band");
    QTest::newRow("thumbnail-item-320-to-256") << 320 << 240 << 256 << 192 << 32;
    QTest::newRow("by-1.5") << 600 << 400 << 400 << 267 << 32;
    QTest::newRow("halved") << 640 << 480 << 320 << 240 << 16;
    QTest::newRow("by-4") << 1024 << 768 << 256 << 192 << 32;
    QTest::newRow("by-15.75") << 4032 << 3024 << 256 << 192 << 32;
}

// Qt's smooth scale shrinks by area too; the fine checkerboard in the picture must come out
// grey, as it does there, not as one of its two shades.
void TestAreaResampler::closeToQtSmoothScale()
{
    QFETCH(int, sourceWidth);
    QFETCH(int, sourceHeight);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, band);
    Plane source(sourceWidth, sourceHeight, 1);
    QImage picture(sourceWidth, sourceHeight, QImage::Format_RGB32);
    for (int y = 0; y < sourceHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < sourceWidth; ++x) {
            const int value = Detailed(x, y, sourceWidth, sourceHeight, 255);
            source.set(x, y, value);
            line[x] = qRgb(value, value, value);
        }
    }
    const QImage reference = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Plane target = Scale(source, width, height, 8, band);
    QCOMPARE(target.width, width);
    QCOMPARE(target.height, height);
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int difference = std::abs(target.at(x, y) - qRed(reference.pixel(x, y)));
            sum += difference;
            worst = std::max(worst, difference);
        }
    }
    const double mean = sum / (double(width) * height);
    // Qt weighs in fixed point and places its samples slightly otherwise: within 1.5 on
    // average, and no sample off by more than a sixth of the range.
    QVERIFY2(mean <= 1.5, qPrintable(QStringLiteral("mean %1").arg(mean)));
    QVERIFY2(worst <= 42, qPrintable(QStringLiteral("worst %1").arg(worst)));
}

void TestAreaResampler::refusesWhatItCannotShrink_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("wider") << 101 << 50;
    QTest::newRow("taller") << 50 << 81;
    QTest::newRow("no-width") << 0 << 10;
    QTest::newRow("no-height") << 10 << 0;
}

void TestAreaResampler::refusesWhatItCannotShrink()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QVERIFY(!NewAreaResampler(100, 80, width, height, 8));
    // Rows out of order are refused too, not averaged into the wrong target rows.
    const auto resampler = NewAreaResampler(100, 80, 50, 40, 8);
    QVERIFY(resampler);
    std::vector<uint8_t> rows(100 * 8), target(50 * 40);
    QCOMPARE(resampler->addRows(rows.data(), 100, 8, 8, target.data(), 50), -1);
}

QTEST_APPLESS_MAIN(TestAreaResampler)

#include "tst_arearesampler.moc"
