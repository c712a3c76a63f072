// Whose an output is, by the date it carries: a watched folder's photo finds its conversion
// from before in its name's chain, or the chain's first free name, never another photo's.
#include "convert/FileTime.h"
#include "convert/OutputNames.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The photo's own time, finer than a second and than a microsecond.
constexpr timespec kPhotoTime{1'700'000'000, 123'456'789};

bool SetTime(const QByteArray &path, timespec time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
}

// An output's time as the row names it, against the photo's.
timespec TimeCalled(const QString &name)
{
    timespec time = kPhotoTime;
    if (name == QLatin1String("older"))
        time.tv_sec -= 100;
    else if (name == QLatin1String("newer"))
        time.tv_sec += 100;
    else if (name == QLatin1String("one-ns-later"))
        time.tv_nsec += 1;
    else if (name == QLatin1String("whole-second")) // a file system keeping seconds
        time.tv_nsec = 0;
    else if (name == QLatin1String("microseconds")) // one keeping microseconds
        time.tv_nsec -= time.tv_nsec % 1000;
    else if (name == QLatin1String("whole-second-after"))
        time = {kPhotoTime.tv_sec + 1, 0};
    return time;
}

} // namespace

class TestNameChain : public QObject
{
    Q_OBJECT
private slots:
    void numberedName_data();
    void numberedName();
    void placeInChain_data();
    void placeInChain();
};

void TestNameChain::numberedName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("numbered");
    QTest::newRow("first is the name") << QByteArray("/out/IMG_0001.jpg") << 1 << QByteArray("/out/IMG_0001.jpg");
    QTest::newRow("second") << QByteArray("/out/IMG_0001.jpg") << 2 << QByteArray("/out/IMG_0001 (2).jpg");
    QTest::newRow("dots in the stem") << QByteArray("/out/a.b.webp") << 12 << QByteArray("/out/a.b (12).webp");
    QTest::newRow("dot in the folder only") << QByteArray("/out.d/name") << 3 << QByteArray("/out.d/name (3)");
}

void TestNameChain::numberedName()
{
    QFETCH(QByteArray, name);
    QFETCH(int, number);
    QFETCH(QByteArray, numbered);
    QCOMPARE(NumberedName(name, number), numbered);
}

void TestNameChain::placeInChain_data()
{
    QTest::addColumn<QStringList>("outputs"); // the times of IMG.jpg, IMG (2).jpg, ... as they exist
    QTest::addColumn<QList<int>>("taken"); // numbers in the chain given to other photos
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("convertedBefore");
    QTest::newRow("nothing there") << QStringList{} << QList<int>{} << 1 << false;
    QTest::newRow("its own") << QStringList{"same"} << QList<int>{} << 1 << true;
    QTest::newRow("an older photo's") << QStringList{"older"} << QList<int>{} << 2 << false;
    // Beside its photo, --convert-beside takes a newer output as converted before; here it
    // is another photo's, or this photo's before a change, and stays.
    QTest::newRow("a newer photo's") << QStringList{"newer"} << QList<int>{} << 2 << false;
    QTest::newRow("one nanosecond off") << QStringList{"one-ns-later"} << QList<int>{} << 2 << false;
    QTest::newRow("its own behind others'") << QStringList{"older", "newer", "same"} << QList<int>{} << 3 << true;
    QTest::newRow("after others', free") << QStringList{"older", "newer"} << QList<int>{} << 3 << false;
    QTest::newRow("file system of seconds") << QStringList{"whole-second"} << QList<int>{} << 1 << true;
    QTest::newRow("file system of microseconds") << QStringList{"microseconds"} << QList<int>{} << 1 << true;
    QTest::newRow("file system of seconds, the next second")
        << QStringList{"whole-second-after"} << QList<int>{} << 2 << false;
    // A name given to another photo of the watch is theirs, even of the same date.
    QTest::newRow("same date, given to another") << QStringList{"same"} << QList<int>{1} << 2 << false;
    QTest::newRow("given to another, not yet written") << QStringList{} << QList<int>{1} << 2 << false;
    QTest::newRow("its own after another's of that date") << QStringList{"same", "same"} << QList<int>{1} << 2 << true;
}

void TestNameChain::placeInChain()
{
    QFETCH(QStringList, outputs);
    QFETCH(QList<int>, taken);
    QFETCH(int, number);
    QFETCH(bool, convertedBefore);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray photo = QFile::encodeName(folder.filePath(QStringLiteral("camera/IMG.heic")));
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("camera"))));
    QFile photoFile(QFile::decodeName(photo));
    QVERIFY(photoFile.open(QIODevice::WriteOnly));
    photoFile.close();
    QVERIFY(SetTime(photo, kPhotoTime));
    const QByteArray first = QFile::encodeName(folder.filePath(QStringLiteral("IMG.jpg")));
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        const QByteArray output = NumberedName(first, int(i) + 1);
        QFile file(QFile::decodeName(output));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(SetTime(output, TimeCalled(outputs[i])));
    }
    QSet<QByteArray> takenNames;
    for (int n : taken)
        takenNames.insert(NumberedName(first, n));
    const ChainPlace place =
        PlaceInNameChain(photo, first, [&](const QByteArray &output) { return takenNames.contains(output); });
    QCOMPARE(place.output, NumberedName(first, number));
    QCOMPARE(place.convertedBefore, convertedBefore);
}

QTEST_GUILESS_MAIN(TestNameChain)

#include "tst_namechain.moc"
