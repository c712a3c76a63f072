// The search for the output that fits a number of bytes, on encoders whose size follows a
// known rule, so that the best answer is known and every encoding is counted.
#include "corvex/encode/SizeFit.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <utility>

using corvex::SizeFit;

namespace {

// Bytes of the picture at a quality and longest side.
using SizeRule = std::function<double(int quality, int side)>;

// Sizes like a photo's: the logarithm near straight in the quality, steeper towards 100,
// and the pixels' share in proportion to the picture's area, after a fixed header.
SizeRule PhotoLike(double atNinety, double header = 2000)
{
    return [=](int quality, int side) {
        const double area = double(side) * side / (4000.0 * 4000.0);
        const double steep = quality > 90 ? 0.09 * (quality - 90) : 0.0;
        return header + (atNinety - header) * area * std::exp(0.045 * (quality - 90) + steep);
    };
}

// Sizes that jump: flat in steps of ten qualities, as some encoders' tables are.
SizeRule Stepped(double atNinety)
{
    return [=](int quality, int side) {
        const double area = double(side) * side / (4000.0 * 4000.0);
        return 1000 + atNinety * area * std::exp(0.05 * (quality / 10 * 10 - 90));
    };
}

} // namespace

Q_DECLARE_METATYPE(SizeRule)

class TestSizeFit : public QObject
{
    Q_OBJECT

private slots:
    void findsTheBestQuality_data()
    {
        QTest::addColumn<SizeRule>("rule");
        QTest::addColumn<int>("quality");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<int>("mostEncodes");
        QTest::newRow("fits as asked") << PhotoLike(3e6) << 90 << qint64(4e6) << false << 1;
        QTest::newRow("exactly the size asked for") << PhotoLike(3e6) << 90 << qint64(3e6) << false << 1;
        QTest::newRow("a little lower") << PhotoLike(3e6) << 90 << qint64(2.5e6) << false << 4;
        QTest::newRow("much lower") << PhotoLike(3e6) << 90 << qint64(6e5) << false << 5;
        QTest::newRow("from 100") << PhotoLike(3e6) << 100 << qint64(1e6) << false << 5;
        QTest::newRow("just above quality 30") << PhotoLike(3e6) << 90 << qint64(2.1e5) << false << 6;
        QTest::newRow("asked below 30, fits") << PhotoLike(3e6) << 20 << qint64(2e5) << false << 1;
        QTest::newRow("stepped sizes") << Stepped(3e6) << 90 << qint64(1e6) << false << 6;
        QTest::newRow("below quality 30: scaled") << PhotoLike(3e6) << 90 << qint64(1e5) << true << 8;
        QTest::newRow("far below: scaled more") << PhotoLike(3e6) << 85 << qint64(1e4) << true << 10;
        QTest::newRow("asked below 30, scaled") << PhotoLike(3e6) << 10 << qint64(5e4) << true << 6;
        QTest::newRow("large header, scaled") << PhotoLike(3e6, 1.9e5) << 90 << qint64(2e5) << true << 10;
    }

    // The output fits; its quality is the highest that fits, or one whose size is within
    // 10 % below the limit; only a picture that does not fit at quality 30 is made smaller,
    // and then as little as it takes to fit within the steps' slack.
    void findsTheBestQuality()
    {
        QFETCH(SizeRule, rule);
        QFETCH(int, quality);
        QFETCH(qint64, limit);
        QFETCH(bool, scaled);
        QFETCH(int, mostEncodes);
        std::map<std::pair<int, int>, int> tried;
        const corvex::SizedEncoder encode = [&](int q, int side) -> std::optional<std::vector<uint8_t>> {
            ++tried[{q, side}];
            return std::vector<uint8_t>(size_t(rule(q, side)), 0);
        };
        const SizeFit fit = corvex::FitWithin(limit, quality, 4000, encode);
        QCOMPARE(fit.result, SizeFit::Result::fitted);
        QCOMPARE(fit.scaled, scaled);
        QCOMPARE(double(fit.bytes.size()), std::floor(rule(fit.quality, fit.longestSide)));
        QVERIFY2(qint64(fit.bytes.size()) <= limit, qPrintable(QString::number(fit.bytes.size())));
        QVERIFY(fit.quality <= quality);
        int encodes = 0;
        for (const auto &[key, count] : tried) {
            QVERIFY2(count == 1, "an encoding was repeated");
            encodes += count;
        }
        QCOMPARE(fit.encodes, encodes);
        QVERIFY2(encodes <= mostEncodes, qPrintable(QString::number(encodes)));
        const int lowest = std::min(quality, corvex::kLowestFitQuality);
        if (!scaled) {
            QCOMPARE(fit.longestSide, 4000);
            const bool best = fit.quality == quality || rule(fit.quality + 1, 4000) > double(limit);
            QVERIFY2(best || double(fit.bytes.size()) >= 0.9 * double(limit), qPrintable(QString::number(fit.quality)));
        } else {
            QCOMPARE(fit.quality, lowest);
            QVERIFY(rule(lowest, 4000) > double(limit));
            QVERIFY(fit.longestSide < 4000);
            // Not much smaller than it had to be: the picture a tenth longer did not fit. (Where
            // the header is nearly the whole limit, the size is far from a power of the area
            // and the steps land lower.)
            if (QByteArray(QTest::currentDataTag()) != "large header, scaled")
                QVERIFY2(rule(lowest, fit.longestSide * 11 / 10) > double(limit),
                         qPrintable(QString::number(fit.longestSide)));
        }
    }

    void headerLargerThanTheLimitDoesNotFit_data()
    {
        QTest::addColumn<double>("header");
        QTest::addColumn<int>("side");
        QTest::newRow("photo") << 5000.0 << 4000;
        QTest::newRow("large header") << 1.95e5 << 4000;
        QTest::newRow("small picture") << 5000.0 << 100;
    }

    // Nothing fits when the bytes that do not shrink with the picture (profile, EXIF block)
    // are more than the limit: the search says so soon, without going down to the smallest
    // side step by step.
    void headerLargerThanTheLimitDoesNotFit()
    {
        QFETCH(double, header);
        QFETCH(int, side);
        const SizeRule rule = PhotoLike(3e6, header);
        const qint64 limit = qint64(header * 0.9);
        int encodes = 0;
        const SizeFit fit = corvex::FitWithin(limit, 90, side, [&](int q, int s) {
            ++encodes;
            return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(size_t(rule(q, s)), 0));
        });
        QCOMPARE(fit.result, SizeFit::Result::tooLarge);
        QVERIFY(fit.bytes.empty());
        QCOMPARE(fit.encodes, encodes);
        QVERIFY2(encodes <= 8, qPrintable(QString::number(encodes)));
    }

    void failedEncodingEndsTheSearch_data()
    {
        QTest::addColumn<int>("failingAt"); // the encoding that fails, counted from 1; 0: the last
        QTest::newRow("first") << 1;
        QTest::newRow("second") << 2;
        QTest::newRow("the last, while scaling") << 0;
    }

    void failedEncodingEndsTheSearch()
    {
        QFETCH(int, failingAt);
        const SizeRule rule = PhotoLike(3e6);
        if (failingAt == 0) {
            const SizeFit whole = corvex::FitWithin(1e4, 90, 4000, [&](int q, int side) {
                return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(size_t(rule(q, side)), 0));
            });
            QVERIFY(whole.scaled);
            failingAt = whole.encodes;
        }
        int encodes = 0;
        const SizeFit fit =
            corvex::FitWithin(1e4, 90, 4000, [&](int q, int side) -> std::optional<std::vector<uint8_t>> {
                if (++encodes == failingAt)
                    return std::nullopt;
                return std::vector<uint8_t>(size_t(rule(q, side)), 0);
            });
        QCOMPARE(fit.result, SizeFit::Result::failed);
        QCOMPARE(encodes, failingAt);
    }
};

QTEST_APPLESS_MAIN(TestSizeFit)
#include "tst_sizefit.moc"
