/*
 * Tests how Option reads Documents/Pixvane/Pixvane.ini under a temporary home when it is built,
 * and what the file holds once it is gone. Most tests write the file, build an Option in an inner
 * scope and check its fields. They then read the bytes left behind, and build a second Option to
 * prove the values come back the same. initTestCase moves the home to a temporary folder once, and
 * init deletes Documents before every test and every data row, so no file carries over. The data
 * rows cover missing, empty, malformed, quoted, mixed-case, out-of-range, huge and read-only
 * files.
 */
#include "app/Option.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "tests/app/Bytes.h"
#include "tests/support/TemporaryHome.h"

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

    // The path Option is expected to report as iniPath, and the file every helper reads and
    // writes.
    QString settingsPath() const { return home.filePath(QStringLiteral("Documents/Pixvane/Pixvane.ini")); }

    void writeSettings(const QByteArray &content)
    {
        // The folder is created first because init has deleted it and QFile::open does not create
        // missing folders.
        QDir().mkpath(home.filePath(QStringLiteral("Documents/Pixvane")));
        QFile file(settingsPath());
        // A failing QVERIFY only returns from this helper, so the calling test runs on with the
        // failure already recorded.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QByteArray readSettings()
    {
        QFile file(settingsPath());
        // A missing or unreadable file gives empty bytes, which never equal a non-empty expected
        // file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // Done once before any Option is built, so every path Option derives from the home falls
        // inside this temporary folder.
        UseTemporaryHome(home);
    }

    // Runs before each test function and each data row, so every case starts with no settings file
    // and no temp folder.
    void init() { QDir(home.filePath(QStringLiteral("Documents"))).removeRecursively(); }

    void loadAndSave_data()
    {
        // "no-file" passes a null QByteArray, so no file is written; "empty-file" passes a
        // non-null empty one, so an empty file exists. Both must give the defaults.
        QTest::addColumn<QByteArray>("stored"); // null: no settings file at all
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("exif");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("lang");
        // An empty value means the row checks only the loaded and reread values, not the bytes
        // written back.
        QTest::addColumn<QByteArray>("written");

        // When the file has no [settings] section, the section is added after a blank line. Rows
        // that already have one get no blank line.
        const QByteArray defaults =
            "[convert]\nquality=100\nexif=true\nformat=0\nbeside=false\nfolderTree=false\n"
            "maxSide=0\nremoveLocation=false\npageSize=0\ncolours=photo\nallImages="
            "false\ndepthMap=false\nmaxBytes=0\npreset=custom\nkeepHdr=true\n\n[settings]\nlang=0\n";
        QTest::newRow("no-file") << QByteArray() << 100 << true << 0 << 0 << defaults;
        QTest::newRow("empty-file") << QByteArray("") << 100 << true << 0 << 0 << defaults;
        // Keys missing from [convert] go after the last key found there, in a fixed order, ahead
        // of the following section.
        QTest::newRow("all-set") << QByteArray("[convert]\nquality=75\nexif=false\nformat=1\n[settings]\nlang=4\n")
                                 << 75 << false << 1 << 4
                                 << QByteArray("[convert]\nquality=75\nexif=false\nformat=1\nbeside=false\n"
                                               "folderTree=false\nmaxSide=0\nremoveLocation=false\npageSize=0\ncolours="
                                               "photo\nallImages=false\ndepthMap=false\nmaxBytes=0\npreset="
                                               "custom\nkeepHdr=true\n[settings]\nlang=4\n");
        // Empty quality and format fall back to 100 and 0, but an empty exif reads false: only the
        // word true turns it on.
        QTest::newRow("empty-values") << QByteArray("[convert]\nquality=\nexif=\nformat=\n[settings]\nlang=\n") << 100
                                      << false << 0 << 0
                                      << QByteArray(
                                             "[convert]\nquality=100\nexif=false\nformat=0\nbeside="
                                             "false\nfolderTree=false\nmaxSide=0\nremoveLocation="
                                             "false\npageSize=0\ncolours=photo\nallImages=false\ndepthMap="
                                             "false\nmaxBytes=0\npreset=custom\nkeepHdr=true\n[settings]\nlang=0\n");
        QTest::newRow("exif-upper-case-true")
            << QByteArray("[convert]\nexif=TRUE\n") << 100 << true << 0 << 0 << QByteArray();
        // Only "true" in any letter case counts as true; "1" and "yes" read as false.
        QTest::newRow("exif-1-is-false") << QByteArray("[convert]\nexif=1\n") << 100 << false << 0 << 0 << QByteArray();
        QTest::newRow("exif-yes-is-false")
            << QByteArray("[convert]\nexif=yes\n") << 100 << false << 0 << 0 << QByteArray();
        // Format 3 and any number outside the kept set (1, 4, 5) or any text load as 0; format 2
        // is covered by savesChangedValuesInOrder.
        QTest::newRow("format-pdf-comes-back-as-jpeg")
            << QByteArray("[convert]\nformat=3\n") << 100 << true << 0 << 0 << QByteArray();
        QTest::newRow("format-png-kept") << QByteArray("[convert]\nformat=1\n") << 100 << true << 1 << 0
                                         << QByteArray();
        QTest::newRow("format-webp-kept")
            << QByteArray("[convert]\nformat=4\n") << 100 << true << 4 << 0 << QByteArray();
        QTest::newRow("format-avif-kept")
            << QByteArray("[convert]\nformat=5\n") << 100 << true << 5 << 0 << QByteArray();
        QTest::newRow("format-unknown-comes-back-as-jpeg")
            << QByteArray("[convert]\nformat=6\n") << 100 << true << 0 << 0 << QByteArray();
        QTest::newRow("format-negative") << QByteArray("[convert]\nformat=-1\n") << 100 << true << 0 << 0
                                         << QByteArray();
        QTest::newRow("format-not-a-number")
            << QByteArray("[convert]\nformat=png\n") << 100 << true << 0 << 0 << QByteArray();
        QTest::newRow("quality-not-a-number-keeps-100")
            << QByteArray("[convert]\nquality=high\n") << 100 << true << 0 << 0 << QByteArray();
        // lang is taken as stored with no range check, so 12 survives load and reread.
        QTest::newRow("lang-out-of-range-kept")
            << QByteArray("[settings]\nlang=12\n") << 100 << true << 0 << 12 << QByteArray();
        QTest::newRow("lang-not-a-number")
            << QByteArray("[settings]\nlang=de\n") << 100 << true << 0 << 0 << QByteArray();
        // Section and key names match in any case, and the written file keeps the user's spelling
        // of them.
        QTest::newRow("names-without-case")
            << QByteArray("[CONVERT]\nQuality=42\n[Settings]\nLANG=3\n") << 42 << true << 0 << 3
            << QByteArray("[CONVERT]\nQuality=42\nexif=true\nformat=0\nbeside=false\nfolderTree=false\nmaxSide="
                          "0\nremoveLocation=false\npageSize=0\ncolours=photo\nallImages=false\ndepthMap="
                          "false\nmaxBytes=0\npreset=custom\nkeepHdr=true\n["
                          "Settings]\nLANG=3\n");
        // Comments and unknown sections stay in place. Because [convert] ends the file here, the
        // added keys follow quality, then a blank line and a new [settings] section.
        QTest::newRow("other-lines-kept")
            << QByteArray("; user note\n[window]\nx=5\n[convert]\nquality=60\n") << 60 << true << 0 << 0
            << QByteArray("; user "
                          "note\n[window]\nx=5\n[convert]\nquality=60\nexif=true\nformat=0\nbeside=false\nfolderTree="
                          "false\nmaxSide=0\nremoveLocation=false\npageSize=0\ncolours=photo\nallImages="
                          "false\ndepthMap=false\nmaxBytes=0\npreset=custom\nkeepHdr=true\n\n"
                          "[settings]\nlang=0\n");
        // Single or double quotes around a value are stripped on load and not written back.
        QTest::newRow("quoted-values") << QByteArray(
            "[convert]\nquality=\"50\"\nexif=\"false\"\nformat='1'\n[settings]\nlang=\"4\"\n")
                                       << 50 << false << 1 << 4
                                       << QByteArray(
                                              "[convert]\nquality=50\nexif=false\nformat=1\nbeside="
                                              "false\nfolderTree=false\nmaxSide=0\nremoveLocation="
                                              "false\npageSize=0\ncolours=photo\nallImages=false\ndepthMap="
                                              "false\nmaxBytes=0\npreset=custom\nkeepHdr=true\n[settings]\nlang=4\n");
        QTest::newRow("quoted-true") << QByteArray("[convert]\nexif='TRUE'\n") << 100 << true << 0 << 0 << QByteArray();
        // Each existing line keeps its own ending; in this row the added keys end in \r\n, as the
        // format line before them does.
        QTest::newRow("mixed-line-endings-kept")
            << QByteArray("; note\r\n[convert]\nquality=70\r\nexif=true\nformat=0\r\n[settings]\nlang=2\r\n") << 70
            << true << 0 << 2
            << QByteArray("; "
                          "note\r\n[convert]\nquality=70\r\nexif=true\nformat=0\r\nbeside=false\r\nfolderTree="
                          "false\r\nmaxSide=0\r\nremoveLocation=false\r\npageSize=0\r\ncolours=photo\r\nallImages="
                          "false\r\ndepthMap=false\r\nmaxBytes=0\r\npreset=custom\r\nkeepHdr=true\r\n[settings]"
                          "\nlang=2\r\n");
        // Non-text content, zero bytes included, must still load as the defaults; the bytes
        // written back are not checked.
        QTest::newRow("garbage") << BytesOf("\x89PNG\r\n\x1a\n\x00\x00\xff=\xfe[[]]\n") << 100 << true << 0 << 0
                                 << QByteArray();
    }

    void loadAndSave()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, quality);
        QFETCH(bool, exif);
        QFETCH(int, format);
        QFETCH(int, lang);
        QFETCH(QByteArray, written);

        // Skipped only for the no-file row, whose stored value is null.
        if (!stored.isNull())
            writeSettings(stored);
        {
            // The inner scope ends this Option's life before the file is read, so its save has
            // already happened.
            Option option;
            QCOMPARE(option.quality, quality);
            QCOMPARE(option.exif, exif);
            QCOMPARE(option.format, format);
            QCOMPARE(option.lang, lang);
            QCOMPARE(option.iniPath, settingsPath());
        }
        // Whatever was read is what the end of the run writes back, normalised.
        if (!written.isEmpty())
            QCOMPARE(readSettings(), written);
        // A second Option reads what the first left, so rows without expected bytes still prove
        // the round trip.
        Option reread;
        QCOMPARE(reread.quality, quality);
        QCOMPARE(reread.exif, exif);
        QCOMPARE(reread.format, format);
        QCOMPARE(reread.lang, lang);
    }

    void sharingChoices_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("removeLocation");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<bool>("toSrgb");
        // A file written before these keys existed gives location kept, page size 0 and photo
        // colours.
        QTest::newRow("older file") << QByteArray("[convert]\nquality=80\n") << false << 0 << false;
        QTest::newRow("set") << QByteArray("[convert]\nremoveLocation=true\npageSize=2\ncolours=srgb\n") << true << 2
                             << true;
        QTest::newRow("upper case") << QByteArray("[convert]\nremoveLocation=TRUE\npageSize=1\ncolours=SRGB\n") << true
                                    << 1 << true;
        // Page sizes above the top choice load as 2, while negative numbers and words load as 0.
        QTest::newRow("page size beyond letter") << QByteArray("[convert]\npageSize=7\n") << false << 2 << false;
        QTest::newRow("page size negative") << QByteArray("[convert]\npageSize=-1\n") << false << 0 << false;
        QTest::newRow("page size word") << QByteArray("[convert]\npageSize=a4\n") << false << 0 << false;
        // Only "srgb" in any case sets toSrgb; "photo" and unknown words leave it off.
        QTest::newRow("colours as in the photo") << QByteArray("[convert]\ncolours=photo\n") << false << 0 << false;
        QTest::newRow("colours word unknown") << QByteArray("[convert]\ncolours=vivid\n") << false << 0 << false;
    }

    // The location, page size and colour choices are read, and written back as read.
    void sharingChoices()
    {
        QFETCH(QByteArray, stored);
        writeSettings(stored);
        {
            Option option;
            // QTEST compares against the column of that name in the current data row.
            QTEST(option.removeLocation, "removeLocation");
            QTEST(option.pageSize, "pageSize");
            QTEST(option.toSrgb, "toSrgb");
        }
        Option reread;
        QTEST(reread.removeLocation, "removeLocation");
        QTEST(reread.pageSize, "pageSize");
        QTEST(reread.toSrgb, "toSrgb");
    }

    void imageChoices_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("allImages");
        QTest::addColumn<bool>("depthMap");
        QTest::newRow("older file") << QByteArray("[convert]\nquality=80\n") << false << false;
        QTest::newRow("both set") << QByteArray("[convert]\nallImages=true\ndepthMap=true\n") << true << true;
        QTest::newRow("every image alone") << QByteArray("[convert]\nallImages=TRUE\n") << true << false;
        QTest::newRow("depth map alone") << QByteArray("[convert]\ndepthMap=true\n") << false << true;
        // As with exif, "1" and "yes" do not turn these choices on.
        QTest::newRow("1 is not true") << QByteArray("[convert]\nallImages=1\ndepthMap=yes\n") << false << false;
    }

    // Every image of a file and the depth map choices are read, and written back as read.
    void imageChoices()
    {
        QFETCH(QByteArray, stored);
        writeSettings(stored);
        {
            Option option;
            QTEST(option.allImages, "allImages");
            QTEST(option.depthMap, "depthMap");
            // BatchSettings() must carry the same two choices the fields hold.
            QTEST(option.BatchSettings().allImages, "allImages");
            QTEST(option.BatchSettings().depthMap, "depthMap");
        }
        Option reread;
        QTEST(reread.allImages, "allImages");
        QTEST(reread.depthMap, "depthMap");
    }

    void hdrChoice_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("keepHdr");
        // keepHdr defaults to true when the key is absent, so only an explicit false turns it off.
        QTest::newRow("older file: kept") << QByteArray("[convert]\nquality=80\n") << true;
        QTest::newRow("off") << QByteArray("[convert]\nkeepHdr=false\n") << false;
        QTest::newRow("off, upper case") << QByteArray("[convert]\nkeepHdr=FALSE\n") << false;
        QTest::newRow("on") << QByteArray("[convert]\nkeepHdr=true\n") << true;
    }

    // Keep HDR is on unless the file turns it off, and is written back as read.
    void hdrChoice()
    {
        QFETCH(QByteArray, stored);
        writeSettings(stored);
        {
            Option option;
            QTEST(option.keepHdr, "keepHdr");
        }
        Option reread;
        QTEST(reread.keepHdr, "keepHdr");
    }

    // A quality outside 1..100 is read as the nearest value the JPEG encoder takes, which
    // is what the quality box then shows and what the end of the run writes back.
    void qualityClampedOnLoad_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("quality");
        // Values above 100 load as 100 and values below 1 load as 1, for example 500 gives 100 and
        // -3 gives 1.
        QTest::newRow("500") << QByteArray("500") << 100;
        QTest::newRow("250") << QByteArray("250") << 100;
        QTest::newRow("101") << QByteArray("101") << 100;
        QTest::newRow("100") << QByteArray("100") << 100;
        QTest::newRow("55") << QByteArray("55") << 55;
        QTest::newRow("1") << QByteArray("1") << 1;
        QTest::newRow("0") << QByteArray("0") << 1;
        QTest::newRow("-3") << QByteArray("-3") << 1;
        QTest::newRow("-7") << QByteArray("-7") << 1;
        // The int limits themselves must still clamp, to 1 and to 100.
        QTest::newRow("-2147483648") << QByteArray("-2147483648") << 1;
        QTest::newRow("2147483647") << QByteArray("2147483647") << 100;
    }
    void qualityClampedOnLoad()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, quality);
        // quality is the only key, so it sits first under [convert], which the startsWith check at
        // the end relies on.
        writeSettings("[convert]\nquality=" + stored + "\n");
        {
            Option option;
            QCOMPARE(option.quality, quality);
        }
        // The clamped number, not the stored text, is what ends up in the file at quality's place.
        QVERIFY(readSettings().startsWith("[convert]\nquality=" + QByteArray::number(quality) + "\n"));
        Option reread;
        QCOMPARE(reread.quality, quality);
    }

    // With no file at start, the changed fields are written in the fixed key order followed by the
    // untouched defaults, and the read-back values are checked.
    void savesChangedValuesInOrder()
    {
        {
            Option option;
            option.quality = 55;
            option.exif = false;
            option.format = 2; // one PDF for all photos is written, but not restored
            option.lang = 9;
            option.saveBeside = true;
            option.keepFolderTree = true;
            option.maxSide = 2048;
        }
        QCOMPARE(readSettings(),
                 QByteArray("[convert]\nquality=55\nexif=false\nformat=2\nbeside=true\nfolderTree=true\n"
                            "maxSide=2048\nremoveLocation=false\npageSize=0\ncolours=photo\nallImages=false\ndepthMap="
                            "false\nmaxBytes=0\npreset=custom\nkeepHdr=true\n\n[settings]\nlang=9\n"));
        Option reread;
        QCOMPARE(reread.format, 0);
        QCOMPARE(reread.lang, 9);
        QVERIFY(reread.saveBeside);
        QVERIFY(reread.keepFolderTree);
        QCOMPARE(reread.maxSide, 2048);
    }

    // Bytes this process has read through system calls so far (Linux), or -1.
    static qint64 BytesReadByProcess()
    {
        // /proc/self/io exists only on Linux; elsewhere this returns -1 and the read-size check is
        // skipped.
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        return -1;
    }

    void hugeSettingsFileStartsWithDefaultsAndKeepsItsBytes()
    {
        // 50 MB of comment lines before the user's settings: the file is none of ours to
        // read, so the start takes the defaults, and the save at the end must not cut it.
        QByteArray content;
        const QByteArray filler = "; a comment that fills the file, line after line\n";
        content.reserve(50 * 1000 * 1000 + 100);
        while (content.size() < 50 * 1000 * 1000)
            content += filler;
        content += "[convert]\nquality=33\nexif=false\nformat=1\n[settings]\nlang=5\n";
        writeSettings(content);

        // Measured just before construction, so the difference counts what building Option read;
        // under 1 MiB shows the 50 MB file was not read whole.
        const qint64 before = BytesReadByProcess();
        {
            Option option;
            const qint64 read = BytesReadByProcess() - before;
            QCOMPARE(option.quality, 100);
            QCOMPARE(option.exif, true);
            QCOMPARE(option.format, 0);
            QCOMPARE(option.lang, 0);
            if (before >= 0)
                QVERIFY2(read < 1024 * 1024, qPrintable(QString::number(read)));
            // A changed value gives the save something to write, yet the file must stay byte for
            // byte as it was.
            option.quality = 70;
        }
        QVERIFY(readSettings() == content);
    }

    void unwritableSettingsFileIsLeftAlone()
    {
        writeSettings("[convert]\nquality=20\n");
        // With only owner read permission, the Option built below must leave the file as it is,
        // even with quality changed to 80.
        QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner);
        {
            Option option;
            option.quality = 80;
        }
        // Write permission is given back before the check, so readSettings and the next test's
        // cleanup meet an ordinary file.
        QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readSettings(), QByteArray("[convert]\nquality=20\n"));
    }

    void runtimeStateStartsFresh()
    {
        Option option;
        QVERIFY(option.outputDir.isEmpty());
        QVERIFY(option.fileList.isEmpty());
        QVERIFY(option.singleFile.isEmpty());
        // The u suffix makes the expected value unsigned, since QCOMPARE needs both sides to be
        // one type.
        QCOMPARE(option.previewBackColor, 0xFFFFFFu);
        QCOMPARE(option.totalCount + option.failedCount + option.succeededCount, 0);
        // tempDir ends in a slash and must already exist as a folder once Option is built.
        QCOMPARE(option.tempDir, home.filePath(QStringLiteral("Documents/Pixvane/temp/")));
        QVERIFY(QFileInfo(option.tempDir).isDir());
        QVERIFY(option.decoderHandle != 0);
    }
};

// Builds a QCoreApplication with no GUI, which is enough for these tests.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
