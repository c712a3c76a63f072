/*
 * Checks NaturalCompare and NaturalLess, the order used for photo names. A data-driven test
 * compares pairs of names: runs of digits count by their value, letter case is ignored, and when
 * two names differ only in case or leading zeros the result is still not zero. A second test sorts
 * a shuffled phone listing with NaturalLess and checks the order of the pages.
 */
#include "convert/NaturalOrder.h"

#include <QTest>

#include <algorithm>

class NaturalOrderTest : public QObject
{
    Q_OBJECT
private slots:
    void comparesAsPeopleRead_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // Only -1, 0 or 1; the test reduces the result to its sign, so NaturalCompare may return
        // any magnitude.
        QTest::addColumn<int>("expected"); // sign of the comparison

        QTest::newRow("numbers by value") << "IMG_2.heic"
                                          << "IMG_10.heic" << -1;
        QTest::newRow("numbers by value, reversed") << "IMG_10.heic"
                                                    << "IMG_2.heic" << 1;
        QTest::newRow("letter case ignored") << "img_3.heic"
                                             << "IMG_10.HEIC" << -1;
        QTest::newRow("upper case not first") << "Zebra.heic"
                                              << "apple.heic" << 1;
        QTest::newRow("same but for case: upper first, never equal") << "A.heic"
                                                                     << "a.heic" << -1;
        QTest::newRow("leading zeros: same value, fewer zeros first") << "IMG_7.heic"
                                                                      << "IMG_007.heic" << -1;
        QTest::newRow("leading zeros do not make a number larger") << "IMG_0009.heic"
                                                                   << "IMG_10.heic" << -1;
        // Both digit runs are beyond what a 64-bit integer holds and differ only in the last
        // digit, so this row passes only if long runs are ordered digit by digit.
        QTest::newRow("longer than any integer") << "p123456789012345678901234567890.heic"
                                                 << "p123456789012345678901234567891.heic" << -1;
        QTest::newRow("a name before its longer form") << "IMG_1"
                                                       << "IMG_1a" << -1;
        // The first characters decide: the digit '2' sorts before the letter 'I'.
        QTest::newRow("digits before letters") << "2024"
                                               << "IMG_1.heic" << -1;
        // The first numbers, 2 against 10, decide before the later ones are reached.
        QTest::newRow("several numbers") << "day2_IMG_10"
                                         << "day10_IMG_2" << -1;
        QTest::newRow("equal") << "IMG_5.heic"
                               << "IMG_5.heic" << 0;
        // Case folding must cover 'Ä' as well, after which 2 against 10 puts this name first.
        QTest::newRow("non-Latin letters by case")
            << QString::fromUtf8("Äpfel_2") << QString::fromUtf8("äpfel_10") << -1;
    }
    void comparesAsPeopleRead()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        const int result = NaturalCompare(a, b);
        // Folds any negative result to -1 and any positive result to 1, so it matches the expected
        // column.
        QCOMPARE((result > 0) - (result < 0), expected);
        // The result must be exactly negated, not just opposite in sign, so swapping the arguments
        // gives the same magnitude.
        QCOMPARE(NaturalCompare(b, a), -result);
    }

    // A phone's folder as its listing comes, sorted: the order the one PDF's pages take.
    void sortsAPhoneFolder()
    {
        QStringList names{"IMG_10.heic", "IMG_1.heic", "img_2.HEIC", "IMG_19.heic", "IMG_100.heic", "IMG_9.heic"};
        // std::sort needs a strict ordering, so NaturalLess must never hold both ways for two
        // names.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return NaturalLess(a, b); });
        // "img_2.HEIC" lands between 1 and 9 by its number, whatever its case.
        QCOMPARE(names,
                 (QStringList{"IMG_1.heic", "img_2.HEIC", "IMG_9.heic", "IMG_10.heic", "IMG_19.heic", "IMG_100.heic"}));
    }
};

QTEST_GUILESS_MAIN(NaturalOrderTest)
#include "tst_naturalorder.moc"
