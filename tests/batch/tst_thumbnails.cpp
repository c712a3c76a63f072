#include "app/Option.h"
#include "batch/BatchFileModel.h"
#include "batch/ThumbnailCache.h"
#include "batch/Unit_frame_batch_convert.h"
#include "batch/Unit_photo_view.h"
#include "i18n/Language.h"
#include "shell/PictureButton.h"
#include "tests/batch/BatchUiSupport.h"
#include "tests/convert/Fixtures.h"
#include "tests/support/TestPhotos.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>
#include <utime.h>

namespace {

QString Photo(const char *name)
{
    return QFileInfo(kTestPhotos + QLatin1String(name)).absoluteFilePath();
}

BatchFileModel::Row RowOf(const QString &path)
{
    return BatchFileModel::RowForFile(path);
}

bool WaitUntilMade(ThumbnailCache &cache)
{
    return QTest::qWaitFor([&] { return cache.Waiting() == 0; }, 120000);
}

// The row that holds the photo; -1 when none does.
int RowOf(const BatchFileModel &model, const QString &path)
{
    for (int row = 0; row < model.Count(); ++row)
        if (model.At(row).path == path)
            return row;
    return -1;
}

} // namespace

class TestThumbnails : public QObject
{
    Q_OBJECT

    Fixtures::ContextUnderTemporaryHome context;

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(context.isValid());
    }

    // A photo's picture is made once, off the caller's thread, and then handed out at once;
    // a photo that cannot be decoded gets the damaged picture and its reason.
    void picturesAndFailures_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("reason");
        QTest::newRow("phone photo turned by EXIF") << Photo("libvips/Example1.heic") << int(FailureReason::None);
        QTest::newRow("camera photo") << Photo("pillow_heif/cat.hif") << int(FailureReason::None);
        QTest::newRow("damaged") << Photo("pillow_heif/corrupted.heic") << int(FailureReason::PhotoDamaged);
        QTest::newRow("empty") << Photo("pillow_heif/corrupted_empty.heic") << int(FailureReason::PhotoDamaged);
        QTest::newRow("gone") << Photo("no-such-folder/IMG_0001.heic") << int(FailureReason::PhotoMissing);
    }
    void picturesAndFailures()
    {
        QFETCH(QString, photo);
        QFETCH(int, reason);
        ThumbnailCache cache(theOption->decoderHandle, 1.0);
        QSignalSpy made(&cache, &ThumbnailCache::Made);
        const BatchFileModel::Row row = RowOf(photo);
        QVERIFY(cache.Picture(row.path, row.bytes, row.modified, 7).isNull());
        QVERIFY(made.wait(60000));
        QCOMPARE(made.first().at(0).toString(), photo);
        QCOMPARE(made.first().at(1).toInt(), 7);
        const QImage picture = cache.Picture(row.path, row.bytes, row.modified, 7);
        QCOMPARE(picture.size(), QSize(ThumbnailCache::kSide, ThumbnailCache::kSide));
        QCOMPARE(int(cache.Failure(row.path, row.bytes, row.modified).reason), reason);
        if (reason != int(FailureReason::None))
            QCOMPARE(picture, ThumbnailCache::DamagedPicture(1.0));
        else
            QVERIFY(picture != ThumbnailCache::DamagedPicture(1.0));
        QCOMPARE(made.size(), 1); // asked again, not made again
    }

    // A photo changed on disk is a new photo to the cache.
    void changedPhotoIsMadeAgain()
    {
        QTemporaryDir folder;
        const QString copy = folder.filePath(QStringLiteral("IMG_0001.heic"));
        QVERIFY(QFile::copy(Photo("libheif/example.heic"), copy));
        ThumbnailCache cache(theOption->decoderHandle, 1.0);
        const BatchFileModel::Row before = RowOf(copy);
        cache.Picture(before.path, before.bytes, before.modified, 0);
        QVERIFY(WaitUntilMade(cache));
        QVERIFY(!cache.Picture(before.path, before.bytes, before.modified, 0).isNull());
        const struct utimbuf times = {1000000000, 1000000000};
        QCOMPARE(::utime(QFile::encodeName(copy).constData(), &times), 0);
        const BatchFileModel::Row after = RowOf(copy);
        QVERIFY(after.modified != before.modified);
        QVERIFY(cache.Picture(after.path, after.bytes, after.modified, 0).isNull());
        QVERIFY(WaitUntilMade(cache));
        QVERIFY(!cache.Picture(after.path, after.bytes, after.modified, 0).isNull());
    }

    // However many photos pass through, the cache keeps at most kKept pictures, and the
    // queue forgets what was asked for long ago.
    void bounded()
    {
        QTemporaryDir folder;
        ThumbnailCache cache(theOption->decoderHandle, 1.0);
        const int photos = ThumbnailCache::kKept + 300;
        std::vector<BatchFileModel::Row> rows;
        for (int index = 0; index < photos; ++index) {
            const QString path = folder.filePath(QStringLiteral("IMG_%1.heic").arg(index));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a photo") > 0);
            file.close();
            rows.push_back(RowOf(path));
        }
        int asked = 0;
        for (const BatchFileModel::Row &row : rows) {
            cache.Picture(row.path, row.bytes, row.modified, asked++);
            QVERIFY(cache.Waiting() <= ThumbnailCache::kQueued + 2);
            if (asked % 100 == 0)
                QVERIFY(WaitUntilMade(cache));
        }
        QVERIFY(WaitUntilMade(cache));
        QVERIFY2(cache.Kept() <= ThumbnailCache::kKept, qPrintable(QString::number(cache.Kept())));
        // The photos shown last are the ones kept.
        const BatchFileModel::Row &last = rows.back();
        QVERIFY(!cache.Picture(last.path, last.bytes, last.modified, 0).isNull());
    }

    // The list shows each photo's picture at the start of its row, asks only for the rows
    // in view, and names a broken photo's reason in its tooltip.
    void listShowsPictures()
    {
        QTemporaryDir folder;
        QStringList photos = {Photo("libvips/Example1.heic"), Photo("pillow_heif/corrupted.heic"),
                              Photo("libheif/example.heic")};
        // Many more rows below the fold: small files named like photos.
        for (int index = 0; index < 500; ++index) {
            const QString path = folder.filePath(QStringLiteral("IMG_%1.heic").arg(index, 4, 10, QLatin1Char('0')));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") > 0);
            photos.append(path);
        }
        theOption->fileList = photos;
        TFrame_batch_convert page(nullptr, QStringLiteral("batch_convert"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.ListModel->Count(), int(photos.size()));
        const auto decoration = [&](int row) {
            return page.ListModel->data(page.ListModel->index(row, BatchFileModel::NameColumn), Qt::DecorationRole);
        };
        const auto made = [&](int row) { return decoration(row).value<QImage>() != page.Thumbnails->PendingPicture(); };
        // The list sorts its rows by name: each photo is found by its path.
        const int picture = RowOf(*page.ListModel, photos[0]);
        const int damaged = RowOf(*page.ListModel, photos[1]);
        const int another = RowOf(*page.ListModel, photos[2]);
        QVERIFY(picture >= 0 && damaged >= 0 && another >= 0);
        // Until its picture is made a row shows an empty frame of the same size.
        QCOMPARE(decoration(another).value<QImage>().deviceIndependentSize().toSize(),
                 QSize(ThumbnailCache::kSide, ThumbnailCache::kSide));
        // The list asks for the pictures as it paints its rows.
        QTRY_VERIFY_WITH_TIMEOUT(made(picture) && made(damaged), 60000);
        QCOMPARE(decoration(picture).value<QImage>().deviceIndependentSize().toSize(),
                 QSize(ThumbnailCache::kSide, ThumbnailCache::kSide));
        QCOMPARE(decoration(damaged).value<QImage>(), ThumbnailCache::DamagedPicture(page.devicePixelRatioF()));
        QVERIFY(page.ListView1->visualRect(page.ListModel->index(picture, BatchFileModel::NameColumn)).height()
                >= ThumbnailCache::kSide);
        const QString tooltip =
            page.ListModel->data(page.ListModel->index(damaged, BatchFileModel::NameColumn), Qt::ToolTipRole)
                .toString();
        const QString reason = ReadCaption(QStringLiteral("failure_reason"), QStringLiteral("PhotoDamaged"), QString(),
                                           LanguageFilePath(theOption->lang));
        QVERIFY(!reason.isEmpty());
        QVERIFY2(tooltip.startsWith(photos[1]) && tooltip.endsWith(reason), qPrintable(tooltip));
        QCOMPARE(page.ListModel->data(page.ListModel->index(picture, BatchFileModel::NameColumn), Qt::ToolTipRole)
                     .toString(),
                 photos[0]);
        // Only what the list has shown was made: the rows in view, not the whole list.
        QVERIFY2(page.Thumbnails->Kept() < 30, qPrintable(QString::number(page.Thumbnails->Kept())));
        page.ListView1->scrollToBottom();
        const int last = page.ListModel->Count() - 1;
        QTRY_VERIFY_WITH_TIMEOUT(made(last), 60000);
        QCOMPARE(decoration(last).value<QImage>(), ThumbnailCache::DamagedPicture(page.devicePixelRatioF()));
        QVERIFY(page.Thumbnails->Kept() < 60);
    }

    // A double click on a row opens the large preview at that photo; Left and Right step
    // through the list, Escape closes it.
    void doubleClickOpensPreview()
    {
        // Named so that the list's name order is this order.
        QTemporaryDir folder;
        QStringList photos;
        for (const auto &[name, photo] :
             {std::pair{"a.heic", "libheif/example.heic"}, std::pair{"b.heic", "libvips/Example1.heic"},
              std::pair{"c.heic", "pillow_heif/corrupted.heic"}}) {
            photos.append(folder.filePath(QLatin1String(name)));
            QVERIFY(QFile::link(QFileInfo(Photo(photo)).absoluteFilePath(), photos.back()));
        }
        theOption->fileList = photos;
        TFrame_batch_convert page(nullptr, QStringLiteral("batch_convert"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.ListModel->Count(), 3);
        const QString language = LanguageFilePath(theOption->lang);
        const auto caption = [&](const char *key) {
            return ReadCaption(QStringLiteral("photo_view"), QLatin1String(key), QString(), language);
        };
        bool checked = false;
        AnswerWhen<TForm_photo_view> view([&](TForm_photo_view *window) {
            // A failed check returns early: the window closes all the same.
            const auto closer = qScopeGuard([window] {
                if (window->isVisible())
                    window->reject();
            });
            QCOMPARE(window->Current(), 1);
            QVERIFY(QTest::qWaitFor([&] { return !window->Loading(); }, 60000));
            // Upright: EXIF Orientation 6 makes the 4032 x 3024 photo stand.
            QCOMPARE(window->Picture().size(), QSize(3024, 4032));
            QCOMPARE(window->Label_size->text(), caption("PixelSize").arg(3024).arg(4032));
            QCOMPARE(window->Label_camera->text(), caption("Camera").arg(QStringLiteral("Apple iPhone 7 Plus")));
            QVERIFY(window->Label_taken->text().startsWith(caption("Taken").arg(QString()).trimmed()));
            QCOMPARE(window->Label_position->text(), caption("Position").arg(2).arg(3));
            QTest::keyClick(window, Qt::Key_Right);
            QCOMPARE(window->Current(), 2);
            QVERIFY(QTest::qWaitFor([&] { return !window->Loading(); }, 60000));
            QVERIFY(window->Picture().isNull());
            QVERIFY2(window->Label_photo->text().contains(ReadCaption(
                         QStringLiteral("failure_reason"), QStringLiteral("PhotoDamaged"), QString(), language)),
                     qPrintable(window->Label_photo->text()));
            QVERIFY(window->Label_size->text().isEmpty());
            QTest::keyClick(window, Qt::Key_Right); // the last photo: stays
            QCOMPARE(window->Current(), 2);
            QTest::keyClick(window, Qt::Key_Left);
            QTest::keyClick(window, Qt::Key_Left);
            QCOMPARE(window->Current(), 0);
            QVERIFY(QTest::qWaitFor([&] { return !window->Loading(); }, 60000));
            QCOMPARE(window->Picture().size(), QSize(1280, 854));
            checked = true;
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(!window->isVisible());
        });
        const QRect row = page.ListView1->visualRect(page.ListModel->index(1, BatchFileModel::NameColumn));
        // As a person double-clicks: a click, then the second press.
        QTest::mouseClick(page.ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QTest::mouseDClick(page.ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QVERIFY(view.Answered());
        QVERIFY(checked);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
