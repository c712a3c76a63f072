// What a viewer shows of a photo, read by the library from its EXIF block: small hand-made
// blocks in a JPEG's EXIF segment show each way a value is stored or broken; the real
// photos are held to exiftool's reading.
#include "corvex/api/corvex.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

using Tags = QList<std::pair<quint16, QByteArray>>;

// A TIFF block in either byte order: IFD0 with the given ASCII tags and, when exifTags is
// not empty, a pointer to an Exif IFD holding those.
QByteArray Tiff(bool little, const Tags &ifd0Tags, const Tags &exifTags)
{
    // The byte-order mark is followed by 42 in that byte order, which gives "*\0" for
    // little-endian and "\0*" for big-endian.
    QByteArray tiff = little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
    const auto put16 = [&](QByteArray &to, quint16 value) {
        char bytes[2];
        little ? qToLittleEndian(value, bytes) : qToBigEndian(value, bytes);
        to.append(bytes, 2);
    };
    const auto put32 = [&](QByteArray &to, quint32 value) {
        char bytes[4];
        little ? qToLittleEndian(value, bytes) : qToBigEndian(value, bytes);
        to.append(bytes, 4);
    };
    // IFD0 starts at offset 8, right after the 8-byte header.
    put32(tiff, 8);
    // Each IFD is followed by its values; offsets count from the block's start.
    const auto ifd = [&](const Tags &tags, bool withExifPointer) {
        // The entry count includes the Exif IFD pointer entry when there is one.
        const int entries = int(tags.size()) + (withExifPointer ? 1 : 0);
        const quint32 start = quint32(tiff.size());
        // Values start after the 2-byte count, the 12-byte entries and the 4-byte next-IFD offset.
        // For example, IFD0 with two tags and the pointer, starting at offset 8, puts its values
        // at 8 + 2 + 36 + 4 = 50.
        const quint32 values = start + 2 + 12 * entries + 4;
        QByteArray table, data;
        put16(table, quint16(entries));
        for (const auto &[tag, text] : tags) {
            // Type 2 is ASCII, and its count includes the terminating NUL, so "Canon" counts 6
            // bytes.
            const QByteArray value = text + '\0';
            put16(table, tag);
            put16(table, 2);
            put32(table, quint32(value.size()));
            // Values of up to 4 bytes are stored in the entry's offset field itself, left-aligned
            // and NUL-padded, so "LG" becomes "LG\0\0".
            if (value.size() <= 4) {
                table.append(value.leftJustified(4, '\0'));
            } else {
                // Longer values are stored in the data area, at an offset counted from the block's
                // start.
                put32(table, values + quint32(data.size()));
                data.append(value);
            }
        }
        qsizetype pointerAt = -1;
        if (withExifPointer) {
            // Tag 0x8769 is the Exif IFD pointer: type 4 (LONG), count 1. Its offset stays unknown
            // until IFD0's data has been appended.
            put16(table, 0x8769);
            put16(table, 4);
            put32(table, 1);
            pointerAt = table.size();
            put32(table, 0); // filled below
        }
        // A next-IFD offset of 0 means the block has no IFD1.
        put32(table, 0);
        tiff.append(table);
        tiff.append(data);
        // Returns the pointer value's absolute position in the block, or -1 when there is no
        // pointer.
        return pointerAt < 0 ? qsizetype(-1) : qsizetype(start) + pointerAt;
    };
    const qsizetype pointer = ifd(ifd0Tags, !exifTags.isEmpty());
    if (pointer >= 0) {
        QByteArray offset;
        // The Exif IFD starts where IFD0's data ends. The offset is patched in first, then the
        // Exif IFD is appended at that position.
        put32(offset, quint32(tiff.size()));
        tiff.replace(pointer, 4, offset);
        ifd(exifTags, false);
    }
    return tiff;
}

// A JPEG's opening segments around an EXIF block: what the library reads of a JPEG file
// before its picture data.
QByteArray JpegAround(const QByteArray &tiff)
{
    // Start-of-image marker, followed by an APP0 JFIF segment whose length is 16.
    QByteArray jpeg("\xFF\xD8", 2);
    const QByteArray app0("\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
    jpeg.append(app0);
    // A null array adds no APP1 segment at all (the "no EXIF segment" row). A non-null array, even
    // a non-TIFF one, is wrapped as is.
    if (!tiff.isNull()) {
        const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
        char length[2];
        // The APP1 length counts its own two bytes and the body, but not the FF E1 marker.
        qToBigEndian(quint16(body.size() + 2), length);
        jpeg.append("\xFF\xE1", 2).append(length, 2).append(body);
    }
    // A bare start-of-scan header and the end-of-image marker close the stream; no picture data
    // follows.
    return jpeg.append("\xFF\xDA\x00\x02\xFF\xD9", 6);
}

} // namespace

class CorvexDetailsTest : public QObject
{
    Q_OBJECT

    uint32_t m_handle = 0;
    // One directory for the whole class; fromExifBlocks rewrites the same "block.jpg" with
    // Truncate for each row.
    QTemporaryDir m_work;

    corvex_photo_details Read(const QString &path, int32_t *result)
    {
        // details is not initialised here, so refusals relies on the call clearing its strings
        // even when it fails.
        corvex_photo_details details;
        *result = corvexlib_photoDetails(m_handle, QFile::encodeName(path).constData(), &details);
        return details;
    }

private slots:
    void initTestCase()
    {
        m_handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(m_handle != 0);
        QVERIFY(m_work.isValid());
    }
    void cleanupTestCase() { corvexlib_uninit(m_handle); }

    void fromExifBlocks_data()
    {
        QTest::addColumn<QByteArray>("tiff");
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("taken");
        const Tags none;
        // The first two cases are each built in both byte orders, so every value is read through
        // both orders.
        for (const bool little : {true, false}) {
            const char *order = little ? "little-endian" : "big-endian";
            QTest::addRow("%s, make, model and date", order)
                << Tiff(little, {{0x010F, "Canon"}, {0x0110, "EOS R5"}}, {{0x9003, "2021:02:03 04:05:06"}}) << "Canon"
                << "EOS R5"
                << "2021:02:03 04:05:06";
            // 0x0132 (date changed) is present but 0x9003 (date taken) wins.
            QTest::addRow("%s, taken and last changed", order)
                << Tiff(little, {{0x0132, "2024:01:01 00:00:00"}}, {{0x9003, "2020:05:04 18:39:11"}}) << ""
                << ""
                << "2020:05:04 18:39:11";
        }
        QTest::newRow("short values kept inside the entry")
            << Tiff(true, {{0x010F, "LG"}, {0x0110, "G8"}}, none) << "LG"
            << "G8"
            << "";
        // Trailing spaces in the stored value must be trimmed.
        QTest::newRow("padded with spaces") << Tiff(false, {{0x010F, "SONY    "}}, none) << "SONY"
                                            << ""
                                            << "";
        QTest::newRow("no date taken: date changed")
            << Tiff(true, {{0x0110, "iPhone 12"}, {0x0132, "2020:01:01 10:00:00"}}, none) << ""
            << "iPhone 12"
            << "2020:01:01 10:00:00";
        // A date taken made only of spaces and colons counts as absent, so the reading falls back
        // to 0x0132.
        QTest::newRow("blank date taken: date changed")
            << Tiff(true, {{0x0132, "2018:02:05 15:11:44"}}, {{0x9003, "    :  :     :  :  "}}) << ""
            << ""
            << "2018:02:05 15:11:44";
        // Month 00 rejects the date. With no 0x0132 to fall back on, the date stays empty.
        QTest::newRow("impossible month: no date") << Tiff(false, {}, {{0x9003, "2018:00:07 10:00:00"}}) << ""
                                                   << ""
                                                   << "";
        // The 100-character make is expected to be cut to 63 characters.
        QTest::newRow("a make longer than its field is cut")
            << Tiff(true, {{0x010F, QByteArray(100, 'M')}}, none) << QString(63, QLatin1Char('M')) << ""
            << "";
        QByteArray cut = Tiff(true, {{0x010F, "Canon"}, {0x0110, "EOS R5 Mark II"}}, {{0x9003, "2021:02:03 04:05:06"}});
        // 40 bytes end inside IFD0's third 12-byte entry (bytes 34 to 45), before the values area
        // at 50. Every value offset points past the end, so nothing is read.
        cut.truncate(40);
        QTest::newRow("values past the end") << cut << ""
                                             << ""
                                             << "";
        // Six bytes keep the byte-order mark and 42 but cut the IFD0 offset short.
        QTest::newRow("cut in the header") << Tiff(true, {}, {{0x9003, "2021:02:03 04:05:06"}}).left(6) << ""
                                           << ""
                                           << "";
        // Starts with no TIFF byte-order mark, although it sits in an Exif APP1 segment.
        QTest::newRow("not TIFF") << QByteArray("JFIF\0\0\0\0\0\0\0\0", 12) << ""
                                  << ""
                                  << "";
        QTest::newRow("no EXIF segment") << QByteArray() << ""
                                         << ""
                                         << "";
    }
    void fromExifBlocks()
    {
        QFETCH(QByteArray, tiff);
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, taken);
        const QString path = m_work.filePath(QStringLiteral("block.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(JpegAround(tiff));
        file.close();
        int32_t result = 0;
        const corvex_photo_details details = Read(path, &result);
        // Missing or broken EXIF is not a failure: the result is still 1, with empty strings.
        QCOMPARE(result, 1);
        QCOMPARE(QString::fromLatin1(details.make), make);
        QCOMPARE(QString::fromLatin1(details.model), model);
        QCOMPARE(QString::fromLatin1(details.taken), taken);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<uint>("failure");
        QTest::newRow("no such file") << "missing.heic" << QByteArray() << CORVEX_FAIL_INPUT_UNREADABLE;
        QTest::newRow("text") << "notes.heic" << QByteArray("not a photo at all") << CORVEX_FAIL_NOT_DECODED;
        // QByteArray("") is empty but not null, so an empty file is written, unlike the first row.
        QTest::newRow("empty") << "empty.heic" << QByteArray("") << CORVEX_FAIL_NOT_DECODED;
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(uint, failure);
        const QString path = m_work.filePath(name);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The QFile goes out of scope and closes, flushing the content, before Read opens the
            // path.
            file.write(content);
        }
        int32_t result = 0;
        const corvex_photo_details details = Read(path, &result);
        QCOMPARE(CORVEX_FAILURE_OF(result), failure);
        QCOMPARE(details.taken[0], '\0');
        QCOMPARE(details.make[0], '\0');
    }

    // Every test photo libheif decodes (the damaged ones left to the tables above): what
    // exiftool reads from its EXIF.
    void fromRealPhotos_data()
    {
        QTest::addColumn<QString>("path");
        REQUIRE_TEST_PHOTOS();
        QFile manifest(kTestPhotos + QStringLiteral("MANIFEST.tsv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        manifest.readLine(); // the titles
        while (!manifest.atEnd()) {
            const QList<QByteArray> fields = manifest.readLine().split('\t');
            // Only rows with at least 14 tab-separated fields whose field 13 starts with "yes" are
            // included.
            if (fields.size() > 13 && fields[13].startsWith("yes"))
                QTest::newRow(fields[0].constData()) << kTestPhotos + QString::fromUtf8(fields[0]);
        }
    }
    void fromRealPhotos()
    {
        QFETCH(QString, path);
        int32_t result = 0;
        const corvex_photo_details details = Read(path, &result);
        QCOMPARE(result, 1);
        const QJsonObject tags = ExifTool(path);
        // An empty JSON object is taken to mean exiftool could not be run.
        if (tags.isEmpty())
            QSKIP("exiftool is not installed");
        const auto valid = [&tags](const char *tag) {
            const QString text = tags.value(QLatin1String(tag)).toString();
            // Dates that do not parse in EXIF's "yyyy:MM:dd HH:mm:ss" form count as absent,
            // matching the library's rejection of blank and impossible dates.
            return QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss")).isValid() ? text : QString();
        };
        // Same fallback order as the hand-made rows: DateTimeOriginal first, then ModifyDate
        // (exiftool's name for 0x0132).
        QString taken = valid("EXIF:DateTimeOriginal");
        if (taken.isEmpty())
            taken = valid("EXIF:ModifyDate");
        QCOMPARE(QString::fromLatin1(details.taken), taken);
        // Trimmed so that exiftool's reading matches the library's dropping of trailing spaces.
        QCOMPARE(QString::fromLatin1(details.make), tags.value(QStringLiteral("EXIF:Make")).toString().trimmed());
        QCOMPARE(QString::fromLatin1(details.model), tags.value(QStringLiteral("EXIF:Model")).toString().trimmed());
    }
};

QTEST_GUILESS_MAIN(CorvexDetailsTest)
#include "tst_corvex_details.moc"
