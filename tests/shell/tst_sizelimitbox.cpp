// The largest-file drop-down: what it reads from the sizes typed in, and what it tells when
// an entry is chosen or a size typed.
#include "shell/SizeLimitBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Checks SizeLimitBox's static parsing and formatting with fixed captions and locales, then a
// shown box driven by mouse and keyboard while a spy counts BytesChanged.
class TestSizeLimitBox : public QObject
{
    Q_OBJECT

private slots:
    // Sizes are binary: a kilobyte is 1024 bytes and a megabyte 1024 * 1024, so "1.5 MB" is 1536 *
    // 1024 = 1572864 bytes.
    void parsesSizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language"); // "en" or "fr": "Ko", "Mo" and a decimal comma
        QTest::addColumn<qint64>("bytes"); // -1: names no size
        QTest::newRow("kilobytes") << "750 KB"
                                   << "en" << qint64(750 * 1024);
        QTest::newRow("megabytes with a fraction") << "1.5 MB"
                                                   << "en" << qint64(1536 * 1024);
        // A number with no unit counts as kilobytes: "800" gives 800 * 1024 = 819200 bytes.
        QTest::newRow("bare number is kilobytes") << "800"
                                                  << "en" << qint64(800 * 1024);
        QTest::newRow("letter alone, small") << "2m"
                                             << "en" << qint64(2 * 1024 * 1024);
        QTest::newRow("spaces around") << "  500 K "
                                       << "en" << qint64(500 * 1024);
        // The off caption stands for a size of 0, whatever the case of its letters.
        QTest::newRow("off") << "Off"
                             << "en" << qint64(0);
        QTest::newRow("off in other case") << "OFF"
                                           << "en" << qint64(0);
        QTest::newRow("zero") << "0"
                              << "en" << qint64(0);
        QTest::newRow("french units") << "1,5 Mo"
                                      << "fr" << qint64(1536 * 1024);
        QTest::newRow("french kilobytes") << "300 Ko"
                                          << "fr" << qint64(300 * 1024);
        // The English unit letters are still read while the French captions are in use.
        QTest::newRow("english units in french") << "2 MB"
                                                 << "fr" << qint64(2 * 1024 * 1024);
        QTest::newRow("words") << "small"
                               << "en" << qint64(-1);
        // These rows must yield no value: a unit other than K or M, a minus sign, two numbers,
        // empty text, or a size larger than any file.
        QTest::newRow("gigabytes") << "5 GB"
                                   << "en" << qint64(-1);
        QTest::newRow("negative") << "-3 MB"
                                  << "en" << qint64(-1);
        QTest::newRow("two numbers") << "1 2 MB"
                                     << "en" << qint64(-1);
        QTest::newRow("empty") << ""
                               << "en" << qint64(-1);
        QTest::newRow("beyond any file") << "99999999999 MB"
                                         << "en" << qint64(-1);
    }

    // The off caption, both unit patterns and the locale are passed in, so the French rows read
    // "Aucune", "Ko", "Mo" and a decimal comma.
    void parsesSizes()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(qint64, bytes);
        const bool french = language == QLatin1String("fr");
        const std::optional<qint64> parsed = SizeLimitBox::ParseSize(
            text, french ? QStringLiteral("Aucune") : QStringLiteral("Off"),
            french ? QStringLiteral("%1 Ko") : QStringLiteral("%1 KB"),
            french ? QStringLiteral("%1 Mo") : QStringLiteral("%1 MB"), QLocale(french ? "fr_FR" : "en_GB"));
        // has_value must match whether the row names a size; the byte count is compared only when
        // a value came back.
        QCOMPARE(parsed.has_value(), bytes >= 0);
        if (parsed)
            QCOMPARE(*parsed, bytes);
    }

    // The rows expect megabytes from 1 MB up and kilobytes below, with up to two decimals and no
    // trailing zeros: 1100000 / 1048576 = 1.049, shown as "1.05 MB"; 512 bytes is "0.5 KB".
    void showsSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 KB") << qint64(500 * 1024) << "500 KB";
        QTest::newRow("1 MB") << qint64(1024 * 1024) << "1 MB";
        QTest::newRow("1.5 MB") << qint64(1536 * 1024) << "1.5 MB";
        QTest::newRow("between") << qint64(1100000) << "1.05 MB";
        QTest::newRow("under a kilobyte") << qint64(512) << "0.5 KB";
    }

    void showsSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        // QLocale::c() keeps the decimal point the same on every machine.
        QCOMPARE(SizeLimitBox::SizeText(bytes, QStringLiteral("%1 KB"), QStringLiteral("%1 MB"), QLocale::c()), shown);
    }

    // An entry chosen from the list is told once, with its bytes; choosing it again tells nothing.
    void entryChosen()
    {
        // A new box shows the off caption before any SetBytes call.
        SizeLimitBox box(nullptr);
        box.SetCaptions(QStringLiteral("Off"), QStringLiteral("%1 KB"), QStringLiteral("%1 MB"), QLocale::c());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.currentText(), QStringLiteral("Off"));
        QSignalSpy changed(&box, &SizeLimitBox::BytesChanged);
        // findData looks an entry up by the byte count stored as its data; the 2 MB entry must lie
        // past index 0.
        const int entry = box.findData(qint64(2 * 1024 * 1024));
        QVERIFY(entry > 0);
        QCOMPARE(box.itemText(entry), QStringLiteral("2 MB"));
        box.showPopup();
        QAbstractItemView *list = box.view();
        QTRY_VERIFY(list->isVisible());
        // The click lands in the middle of that entry's row in the open list, as a user picking it
        // would.
        const QRect row = list->visualRect(list->model()->index(entry, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        // One click on a different entry must emit BytesChanged exactly once, carrying the entry's
        // bytes.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toLongLong(), qint64(2 * 1024 * 1024));
        QCOMPARE(box.Bytes(), qint64(2 * 1024 * 1024));
        QCOMPARE(box.currentText(), QStringLiteral("2 MB"));
    }

    // "told" is the number of BytesChanged signals a row expects; the box starts at 5 MB, so
    // typing 5 MB again or unreadable text must emit none.
    void sizeTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("bytes"); // what the box holds after
        QTest::addColumn<int>("told");
        QTest::addColumn<QString>("shown");
        // Lower-case "kb" is accepted and shown back in the caption's own form, "750 KB".
        QTest::newRow("a size") << "750 kb" << qint64(750 * 1024) << 1 << "750 KB";
        QTest::newRow("an offered size") << "1 MB" << qint64(1024 * 1024) << 1 << "1 MB";
        QTest::newRow("off") << "off" << qint64(0) << 1 << "Off";
        QTest::newRow("the size it has") << "5 MB" << qint64(5 * 1024 * 1024) << 0 << "5 MB";
        QTest::newRow("no size: kept") << "big" << qint64(5 * 1024 * 1024) << 0 << "5 MB";
    }

    // A size typed and confirmed is taken and shown in the box's own words; a text that names
    // no size leaves the size as it was.
    void sizeTyped()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, bytes);
        QFETCH(int, told);
        QFETCH(QString, shown);
        SizeLimitBox box(nullptr);
        box.SetCaptions(QStringLiteral("Off"), QStringLiteral("%1 KB"), QStringLiteral("%1 MB"), QLocale::c());
        box.SetBytes(5 * 1024 * 1024);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy changed(&box, &SizeLimitBox::BytesChanged);
        // Selecting everything first makes the typed text replace the shown "5 MB" instead of
        // being added to it.
        box.lineEdit()->setFocus();
        box.lineEdit()->selectAll();
        QTest::keyClicks(box.lineEdit(), typed);
        // Enter confirms the typed text; the spy and the box are read only after it.
        QTest::keyClick(box.lineEdit(), Qt::Key_Return);
        QCOMPARE(changed.count(), told);
        if (told == 1)
            QCOMPARE(changed.first().first().toLongLong(), bytes);
        // Bytes and the shown text are checked even when nothing was emitted: the "big" row must
        // keep 5 MB and show "5 MB" again.
        QCOMPARE(box.Bytes(), bytes);
        QCOMPARE(box.currentText(), shown);
    }
};

QTEST_MAIN(TestSizeLimitBox)
#include "tst_sizelimitbox.moc"
