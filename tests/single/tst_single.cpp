// The single-photo pages and the finish dialog, driven as a user would with the mouse,
// with the program's own language files (lang/ beside the test).
#define QTEST_QPA_MOUSE_HANDLING

#include "app/Option.h"
#include "app/RegisterPages.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/PictureCheckBox.h"
#include "shell/Skin.h"
#include "shell/Unit_dlg_select_output_folder.h"
#include "shell/Unit_main.h"
#include "single/PreviewArea.h"
#include "single/Unit_frame_main.h"
#include "single/Unit_frame_single_convert.h"
#include "single/Unit_frame_single_select.h"
#include "tests/corvex/HeicFixture.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"
#include "tests/support/UnnamedFiles.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

namespace {

// Every test photo path starts from kTestPhotos; tests that need the photos call
// REQUIRE_TEST_PHOTOS in initTestCase.
const QString kPhotos = kTestPhotos;
const QString kLandscape = kPhotos + QStringLiteral("pillow_heif/pug.heic"); // 4032 x 3024
const QString kPortrait = kPhotos + QStringLiteral("metadata-extractor/IMG_2927.HEIC"); // 3024 x 4032

// A point on a picture button that its label does not cover.
const QPoint kOnPicture(3, 3);

// Converts a path to the local 8-bit encoding held in theOption->singleFile, so the two can be
// compared directly.
QByteArray Local(const QString &path)
{
    return QFile::encodeName(path);
}

// Truncates any old content; true only when the file opened and every byte was written.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Records the folders handed to the file manager instead of opening them.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Becomes the handler for file: URLs, so a folder the code opens through QDesktopServices
    // lands in urls instead of a file manager; the destructor removes the handler when the test's
    // instance goes out of scope.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// The names a file dialog lists in its current folder, once it has read the folder.
QStringList ListedNames(QFileDialog *dialog, int expected)
{
    // Looks the list view up by its object name, which exists only in Qt's own dialog; its absence
    // is returned as a name so the comparison fails visibly.
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    if (view == nullptr)
        return {QStringLiteral("no list view")};
    QStringList names;
    // Polls for up to 5 seconds, since the folder is read in the background. Rows that are hidden
    // or disabled are left out, as a filtered-out file may be shown disabled; when fewer than
    // expected appear in time, "only" is put first so the comparison fails while showing the
    // partial list.
    const bool allListed = QTest::qWaitFor(
        [&] {
            names.clear();
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                const QModelIndex index = view->model()->index(row, 0, root);
                if (!view->isRowHidden(row) && (index.flags() & Qt::ItemIsEnabled))
                    names << index.data().toString();
            }
            names.sort();
            return names.size() >= expected;
        },
        5000);
    return allListed ? names : QStringList{QStringLiteral("only")} + names;
}

// Types a path into a file dialog's name box and presses Enter, as a user would.
void TypeFileName(QFileDialog *dialog, const QString &path)
{
    // When the name box cannot be found the dialog is rejected, so the modal never stays open.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) {
        dialog->reject();
        return;
    }
    edit->setText(path);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as Enter does
}

// Sends a drag and its drop of these URLs to a widget, as the window system delivers them.
bool Drop(QWidget *target, const QList<QUrl> &urls)
{
    // Sends the enter event and then the drop, synchronously, at the widget's centre; when the
    // enter is not accepted no drop is sent and false is returned, as a refused drag would end. A
    // sent drop returns true whatever the widget then does with it.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return true;
}

// Rows of a picture that hold nothing but white.
bool RowIsWhite(const QImage &image, int y)
{
    for (int x = 0; x < image.width(); ++x) {
        // The mask drops the alpha byte, so only the colour decides whether a pixel is white.
        if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
            return false;
    }
    return true;
}

bool ColumnIsWhite(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y) {
        if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
            return false;
    }
    return true;
}

} // namespace

// Each test gets a fresh work folder and a shown host widget to own its pages; init resets the
// shared Option fields the tests change, and cleanup frees the host before the folder.
class TestSingle : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<Option> option;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<QWidget> host; // stands in for the main window as the pages' owner

    QString Path(const QString &name) const { return work->filePath(name); }

    // Pages are created with the host as parent, so cleanup's host.reset deletes them; each is
    // shown at once with the object name "page".
    template <typename Page> Page *MakePage()
    {
        auto *page = new Page(host.get(), QStringLiteral("page"));
        page->show();
        return page;
    }

    // Waits until the page has built its preview, or found it cannot.
    static bool PreviewSettled(TFrame_single_convert *page)
    {
        // Settles in three stages: Timer1 has stopped, the page's preview pool has no work left,
        // and Image1 has dropped its own cursor, which unsetCursor clears. Each wait gives up
        // after 5 seconds and returns false.
        QThreadPool *pool = TFrame_single_convert::PreviewPool(page);
        if (!QTest::qWaitFor([&] { return !page->Timer1->isActive(); }, 5000))
            return false;
        pool->waitForDone();
        return QTest::qWaitFor([&] { return !page->Image1->testAttribute(Qt::WA_SetCursor); }, 5000);
    }

    // Chooses the output folder through the page's folder dialog.
    static bool ChooseFolder(TFrame_single_convert *page, const QString &folder)
    {
        // True only when the modal was a file dialog titled "Save Folder" and was answered; any
        // other modal is closed, which leaves the title empty and so returns false.
        QString title;
        ModalAnswer answer([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (dialog == nullptr) {
                modal->close();
                return;
            }
            title = dialog->windowTitle();
            TypeFileName(dialog, folder);
        });
        // kOnPicture aims at the picture part of the button, away from its label.
        QTest::mouseClick(page->Image_selectfolder, Qt::LeftButton, {}, kOnPicture);
        return answer.Answered() && title == QLatin1String("Save Folder");
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(home.isValid());
        UseTemporaryHome(home);
        // Pages and dialogs are opened and closed throughout; a last window closing must not end
        // the test application.
        QApplication::setQuitOnLastWindowClosed(false);
        option = std::make_unique<Option>();
        theOption = option.get();
    }

    void cleanupTestCase()
    {
        theOption = nullptr;
        option.reset();
    }

    // The host is sized as the main window and shown before any page. The Option fields are reset
    // to language 0 with its English texts, quality 90, EXIF kept, format 1, no folder, no photo
    // and zero counts, so no test sees another's choices.
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        host = std::make_unique<QWidget>();
        host->resize(872, 572);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        theOption->lang = 0;
        theOption->quality = 90;
        theOption->exif = true;
        theOption->format = 1;
        theOption->outputDir.clear();
        theOption->singleFile.clear();
        theOption->totalCount = theOption->succeededCount = theOption->failedCount = 0;
    }

    void cleanup()
    {
        host.reset(); // its preview thread finishes first
        // The work folder is removed only after the host and its pages are gone.
        work.reset();
    }

    // ---- Selection page ------------------------------------------------------------------

    void selectionPageLooks()
    {
        // The texts expected here are those of language 0, which init sets.
        auto *page = MakePage<TFrame_single_select>();
        QCOMPARE(page->NavMessage, WM_LEAVE_SINGLE_SELECT);
        QVERIFY(page->Image_home->isVisible());
        QCOMPARE(page->Label_caption->text(), QStringLiteral("Choose photos"));
        QCOMPARE(page->Label_L1->text(), QStringLiteral("Add HEIC photos"));
        QCOMPARE(page->Label_L2->text(), QStringLiteral("or drag and drop .heic files here"));
        QCOMPARE(page->Image_selectfiles->PictureName(), QStringLiteral("addfile1"));
        QCOMPARE(TextColour(page->Label_L1), clSkinGreen);
        QCOMPARE(TextColour(page->Label_L2), clSkinGrey);
        QCOMPARE(page->OpenDialog1->windowTitle(), QStringLiteral("Select heic files"));
        // ExistingFile: the dialog allows one photo, which must already exist.
        QCOMPARE(page->OpenDialog1->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(page->OpenDialog1->defaultSuffix(), QStringLiteral("heic"));
    }

    // The dialog shows HEIF photos whatever the case of their extension, and hides others;
    // what the user then picks decides whether the page goes on.
    void selectionDialog_data()
    {
        QTest::addColumn<QString>("picked"); // empty: the dialog is cancelled
        QTest::addColumn<bool>("taken");
        QTest::newRow("capitals") << "IMG_X.HEIC" << true;
        QTest::newRow("small") << "img_y.heic" << true;
        QTest::newRow("jpeg-typed-in") << "a.jpg" << false;
        QTest::newRow("cancelled") << "" << false;
    }
    void selectionDialog()
    {
        QFETCH(QString, picked);
        QFETCH(bool, taken);
        // Five files, of which only the three HEIF ones should be listed: a JPEG and a name ending
        // in .heif.txt are filtered out.
        for (const char *name : {"IMG_X.HEIC", "img_y.heic", "a.jpg", "notes.heif", "notes.heif.txt"})
            QVERIFY(WriteFile(Path(QLatin1String(name)), "x"));
        auto *page = MakePage<TFrame_single_select>();
        QSignalSpy navigation(page, &TFrameBase::NavigationRequested);
        page->OpenDialog1->setDirectory(work->path());
        QStringList listed;
        ModalAnswer answer([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (dialog == nullptr) {
                modal->close();
                return;
            }
            listed = ListedNames(dialog, 3);
            if (picked.isEmpty()) {
                dialog->reject();
                return;
            }
            // A typed name is not checked against the filter, which is how a.jpg can be picked and
            // must still be refused by the page.
            TypeFileName(dialog, Path(picked));
        });
        QTest::mouseClick(page->Image_selectfiles, Qt::LeftButton, {}, kOnPicture);
        QVERIFY(answer.Answered());
        // Sorted by code unit, capitals first: "IMG_X.HEIC", then "img_y.heic", then "notes.heif".
        QCOMPARE(listed, QStringList({"IMG_X.HEIC", "img_y.heic", "notes.heif"}));
        if (taken) {
            QCOMPARE(theOption->singleFile, Local(Path(picked)));
            QCOMPARE(navigation.size(), 1);
            // The first argument is the page's own message and the second the direction, NAV_NEXT
            // for going on.
            QCOMPARE(navigation[0][0].toUInt(), WM_LEAVE_SINGLE_SELECT);
            QCOMPARE(navigation[0][1].toUInt(), NAV_NEXT);
        } else {
            QVERIFY(theOption->singleFile.isEmpty());
            QCOMPARE(navigation.size(), 0);
        }
    }

    void drop_data()
    {
        QTest::addColumn<QStringList>("dropped"); // names in the work folder, or URLs with a scheme
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("taken"); // empty: nothing happens
        QTest::newRow("on-page") << QStringList{"IMG_1.HEIC"} << "page"
                                 << "IMG_1.HEIC";
        QTest::newRow("on-title") << QStringList{"a.heic"} << "caption"
                                  << "a.heic";
        QTest::newRow("on-label") << QStringList{"a.Heic"} << "label"
                                  << "a.Heic";
        QTest::newRow("first-only") << QStringList{"a.heic", "b.heic"} << "page"
                                    << "a.heic";
        // Only the first URL counts: a JPEG first refuses the whole drop, even though the later
        // entries are HEIC.
        QTest::newRow("first-is-jpeg") << QStringList{"a.jpg", "b.heic", "c.heic"} << "page"
                                       << "";
        QTest::newRow("heif") << QStringList{"a.heif"} << "page"
                              << "a.heif";
        QTest::newRow("camera-hif") << QStringList{"DSC00001.HIF"} << "page"
                                    << "DSC00001.HIF";
        // The last extension decides, so "photo.heic.jpg" is a JPEG and is refused.
        QTest::newRow("double-extension") << QStringList{"photo.heic.jpg"} << "page"
                                          << "";
        QTest::newRow("not-local") << QStringList{"https://example.com/a.heic"} << "page"
                                   << "";
    }
    void drop()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QString, target);
        QFETCH(QString, taken);
        auto *page = MakePage<TFrame_single_select>();
        QSignalSpy navigation(page, &TFrameBase::NavigationRequested);
        QList<QUrl> urls;
        for (const QString &name : dropped)
            urls << (name.contains(QLatin1String("://")) ? QUrl(name) : QUrl::fromLocalFile(Path(name)));
        // The drop goes to the caption, to the second label or to the page itself; a drop on
        // either child widget must reach the page just the same.
        QWidget *on = target == QLatin1String("caption") ? page->Label_caption
                      : target == QLatin1String("label") ? static_cast<QWidget *>(page->Label_L2)
                                                         : page;
        // Drop's result is not checked, since a refused drag is one of the expected outcomes.
        Drop(on, urls);
        if (taken.isEmpty()) {
            QVERIFY(theOption->singleFile.isEmpty());
            QCOMPARE(navigation.size(), 0);
        } else {
            QCOMPARE(theOption->singleFile, Local(Path(taken)));
            QCOMPARE(navigation.size(), 1);
            QCOMPARE(navigation[0][1].toUInt(), NAV_NEXT);
        }
    }

    // ---- Conversion page -------------------------------------------------------------------

    void conversionPageLooks()
    {
        theOption->outputDir = work->path(); // the batch's folder is not shown here
        // The photo does not have to exist for the page's texts and layout.
        theOption->singleFile = Local(Path("gone.heic"));
        auto *page = MakePage<TFrame_single_convert>();
        QCOMPARE(page->NavMessage, WM_LEAVE_SINGLE_CONVERT);
        QVERIFY(page->Image_home->isVisible());
        QCOMPARE(page->Label_caption->text(), QStringLiteral("Convert one photo"));
        QCOMPARE(page->Label_L4->text(), QStringLiteral("Output folder"));
        QCOMPARE(page->Label_convert->text(), QStringLiteral("Start"));
        QCOMPARE(page->Label_openfolder->text(), QStringLiteral("Open folder"));
        QCOMPARE(page->Image_convert->PictureName(), QStringLiteral("start1"));
        QCOMPARE(page->Image_openfolder->PictureName(), QStringLiteral("openfolder1"));
        QCOMPARE(page->Image_selectfolder->PictureName(), QStringLiteral("location1"));
        // The preview area is 217 x 281 pixels; the rectangles in preview_data are worked out from
        // that size.
        QCOMPARE(page->Image1->geometry(), QRect(118, 150, 217, 281));
        // The chosen photo is named under its preview, with its whole path as a tooltip.
        QCOMPARE(page->Label_photo->text(), QStringLiteral("gone.heic"));
        QCOMPARE(page->Label_photo->toolTip(), Path("gone.heic"));
        // The photo's name sits below the preview area, not over it.
        QVERIFY(page->Label_photo->geometry().top() > page->Image1->geometry().bottom());
        QVERIFY(page->Edit_folder->text().isEmpty());
        QVERIFY(page->Edit_folder->isReadOnly());
        for (QLabel *label : {page->Label_L1, page->Label_L2, page->Label_L3, page->Label_L4})
            QCOMPARE(TextColour(label), clSkinGrey);
        QCOMPARE(TextColour(page->Label_convert), clSkinGreen);
        QCOMPARE(TextColour(page->Label_openfolder), clSkinGreen);
        QCOMPARE(TextColour(page->Label_quality), QColor(128, 128, 128));
    }

    // The photo is fitted inside 217 x 281 keeping its shape and centred. Landscape: 3024 * 217 /
    // 4032 = 162.75 high, top (281 - 162.75) / 2 = 59.125. Portrait: 3024 * 281 / 4032 = 210.75
    // wide, left (217 - 210.75) / 2 = 3.125. A 100 x 100 photo is enlarged to 217 x 217, top (281
    // - 217) / 2 = 32.
    void preview_data()
    {
        QTest::addColumn<QString>("photo"); // empty: a 100 x 100 fixture
        QTest::addColumn<QSize>("photoSize");
        QTest::addColumn<QRectF>("drawn");
        QTest::newRow("landscape") << kLandscape << QSize(4032, 3024) << QRectF(0, 59.125, 217, 162.75);
        QTest::newRow("portrait") << kPortrait << QSize(3024, 4032) << QRectF(3.125, 0, 3024 * 281.0 / 4032, 281);
        QTest::newRow("small-enlarged") << "" << QSize(100, 100) << QRectF(0, 32, 217, 217);
    }
    void preview()
    {
        QFETCH(QString, photo);
        QFETCH(QSize, photoSize);
        QFETCH(QRectF, drawn);
        if (photo.isEmpty()) {
            photo = Path("small.heic");
            // The two colours are the ones the later check expects on the left and on the right of
            // the enlarged preview.
            const uint8_t red[4] = {255, 0, 0, 255};
            const uint8_t blue[4] = {0, 0, 255, 255};
            QVERIFY(WriteHeicFixture(photo.toStdString(), 100, 100, red, blue, false, 0, 0));
        }
        theOption->singleFile = Local(photo);
        auto *page = MakePage<TFrame_single_convert>();
        QVERIFY(PreviewSettled(page));
        QVERIFY(page->Image1->HasPicture());
        QCOMPARE(page->Image1->PhotoSize(), photoSize);
        const QRectF rect = page->Image1->PictureRect();
        // The drawn rectangle is compared within 1e-3, since its edges are fractional.
        QVERIFY2(qAbs(rect.x() - drawn.x()) < 1e-3 && qAbs(rect.y() - drawn.y()) < 1e-3
                     && qAbs(rect.width() - drawn.width()) < 1e-3 && qAbs(rect.height() - drawn.height()) < 1e-3,
                 qPrintable(QStringLiteral("drawn at %1,%2 %3x%4")
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height())));
        // Scaled once to the pixels it covers, not by the painter.
        QCOMPARE(page->Image1->Picture().size(), QSize(qRound(drawn.width()), qRound(drawn.height())));

        // White bands where the photo does not reach, the photo everywhere else.
        const QImage shown = page->Image1->grab().toImage();
        QCOMPARE(shown.size(), QSize(217, 281));
        // The pixels the photo covers fully: edges rounded inwards, so the landscape row runs from
        // qCeil(59.125) = 60 to just before qFloor(221.875) = 221.
        const QRect inside(qCeil(drawn.left()), qCeil(drawn.top()), qFloor(drawn.right()) - qCeil(drawn.left()),
                           qFloor(drawn.bottom()) - qCeil(drawn.top()));
        for (int y = 0; y < shown.height(); ++y) {
            // Only rows and columns lying wholly outside the photo must be white; the half-covered
            // edge lines are not checked. Landscape: rows 0 to 58 and 222 to 280.
            if (y < qFloor(drawn.top()) || y >= qCeil(drawn.bottom()))
                QVERIFY2(RowIsWhite(shown, y), qPrintable(QStringLiteral("row %1").arg(y)));
        }
        for (int x = 0; x < shown.width(); ++x) {
            if (x < qFloor(drawn.left()) || x >= qCeil(drawn.right()))
                QVERIFY2(ColumnIsWhite(shown, x), qPrintable(QStringLiteral("column %1").arg(x)));
        }
        // The first and last wholly covered rows must hold some of the photo, so it is not drawn
        // smaller than expected.
        QVERIFY(!RowIsWhite(shown, inside.top()) && !RowIsWhite(shown, inside.bottom()));
        if (photo.endsWith(QLatin1String("small.heic"))) {
            // Smoothly enlarged: red on the left, blue on the right, blended only near the seam.
            const QColor left = shown.pixelColor(20, 140);
            // Both points are far from the seam in the middle, where the two colours blend.
            const QColor right = shown.pixelColor(196, 140);
            QVERIFY(left.red() > 200 && left.blue() < 60);
            QVERIFY(right.blue() > 200 && right.red() < 60);
        }
        // The preview file is the photo as a JPEG, in the temporary folder.
        QCOMPARE(QImageReader(theOption->tempDir + QStringLiteral("preview")).format(), QByteArray("jpeg"));
    }

    void quality_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // A stored quality outside 0 to 100 is shown clamped: 150 as 100, -5 as 0.
        QTest::newRow("in-range") << 57 << 57;
        QTest::newRow("above") << 150 << 100;
        QTest::newRow("below") << -5 << 0;
    }
    void quality()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        theOption->quality = stored;
        auto *page = MakePage<TFrame_single_convert>();
        QCOMPARE(page->TrackBar1->value(), shown);
        QCOMPARE(page->Label_quality->text(), QString::number(shown));
        // One page step down lowers the label by 10, stopping at 0, with the label following the
        // slider.
        page->TrackBar1->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(page->Label_quality->text(), QString::number(qMax(0, shown - 10)));
        QCOMPARE(theOption->quality, stored); // only Start takes the position
    }

    void exifCheckBox_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("kept") << true;
        QTest::newRow("dropped") << false;
    }
    void exifCheckBox()
    {
        QFETCH(bool, stored);
        theOption->exif = stored;
        auto *page = MakePage<TFrame_single_convert>();
        // The tick picture is named "check1" while ticked and "check2" while cleared.
        const auto picture = [](bool checked) { return QLatin1String(checked ? "check1" : "check2"); };
        QCOMPARE(page->Image_check->PictureName(), picture(stored));
        // A click changes theOption->exif at once, not only when Start is pressed.
        QTest::mouseClick(page->Image_check, Qt::LeftButton);
        QCOMPARE(theOption->exif, !stored);
        QCOMPARE(page->Image_check->PictureName(), picture(!stored));
        page->LoadSkin(); // a language change keeps the state
        QCOMPARE(page->Image_check->PictureName(), picture(!stored));
        QTest::mouseClick(page->Image_check, Qt::LeftButton);
        QCOMPARE(theOption->exif, stored);
    }

    void folderDialogStartsAtTheFolderShown()
    {
        theOption->singleFile = Local(Path("gone.heic"));
        auto *page = MakePage<TFrame_single_convert>();
        // The folder is created after the page has been built and is then chosen through the
        // dialog.
        QVERIFY(QDir(work->path()).mkdir(QStringLiteral("out")));
        QVERIFY(ChooseFolder(page, Path("out")));
        QCOMPARE(page->Edit_folder->text(), Path("out"));
        QCOMPARE(theOption->outputDir, Path("out"));

        QString startedAt;
        // The second dialog's starting folder is recorded and the dialog closed, which counts as a
        // cancel.
        ModalAnswer cancel([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal))
                startedAt = dialog->directory().absolutePath();
            modal->close();
        });
        QTest::mouseClick(page->Image_selectfolder, Qt::LeftButton, {}, kOnPicture);
        QVERIFY(cancel.Answered());
        QCOMPARE(startedAt, Path("out"));
        QCOMPARE(page->Edit_folder->text(), Path("out")); // cancelled: unchanged
    }

    // Start converts into the chosen folder, whatever format the batch stored, shows the
    // finish dialog with the counts and then asks to go home.
    void start_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QByteArray>("content"); // written to photo in the work folder when not empty
        QTest::addColumn<bool>("converted");
        QTest::newRow("photo") << kLandscape << QByteArray() << true;
        QTest::newRow("broken") << "broken.heic" << QByteArray("not a photo at all") << false;
    }
    void start()
    {
        QFETCH(QString, photo);
        QFETCH(QByteArray, content);
        QFETCH(bool, converted);
        if (!content.isEmpty()) {
            photo = Path(photo);
            QVERIFY(WriteFile(photo, content));
        }
        theOption->singleFile = Local(photo);
        // An out-of-range quality: after Start the context holds 100, the clamped position.
        theOption->quality = 150;
        auto *page = MakePage<TFrame_single_convert>();
        QSignalSpy navigation(page, &TFrameBase::NavigationRequested);
        QVERIFY(PreviewSettled(page));
        QVERIFY(QDir(work->path()).mkdir(QStringLiteral("out")));
        QVERIFY(ChooseFolder(page, Path("out")));

        QStringList counts;
        ModalAnswer finish([&](QWidget *modal) {
            auto *dialog = qobject_cast<TForm_batch_convert_progress_finish *>(modal);
            if (dialog == nullptr) {
                modal->close();
                return;
            }
            // The labels read total, converted and failed, in that order.
            counts = QStringList{dialog->Label1->text(), dialog->Label2->text(), dialog->Label3->text()};
            QTest::mouseClick(dialog->Image_close1, Qt::LeftButton, {}, kOnPicture);
        });
        QTest::mouseClick(page->Label_convert, Qt::LeftButton);
        QVERIFY(finish.Answered());
        // A broken photo counts once in the total and once as failed, none as converted.
        QCOMPARE(counts, converted ? QStringList({"1", "1", "0"}) : QStringList({"1", "0", "1"}));
        QCOMPARE(theOption->quality, 100);
        QCOMPARE(navigation.size(), 1);
        QCOMPARE(navigation[0][0].toUInt(), WM_LEAVE_SINGLE_CONVERT);
        QCOMPARE(navigation[0][1].toUInt(), NAV_NEXT);

        // The JPEG keeps everything before the last dot of the photo's name: pug.heic gives
        // pug.jpg.
        const QString jpeg = Path("out/") + QFileInfo(photo).completeBaseName() + QStringLiteral(".jpg");
        // The output folder must hold that JPEG alone, or nothing at all when the photo was
        // broken.
        QCOMPARE(QDir(Path("out")).entryList(QDir::Files),
                 converted ? QStringList{QFileInfo(jpeg).fileName()} : QStringList());
        if (converted) {
            QImageReader reader(jpeg);
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QCOMPARE(reader.size(), QSize(4032, 3024));
        }
    }

    // The location box: the photo's JPEG keeps its date taken but not its GPS position.
    void locationLeftOut()
    {
        const QString photo = kTestPhotos + QStringLiteral("immich/IMG_2682.heic");
        // The photo is one expected to carry both a date taken and GPS tags.
        theOption->singleFile = Local(photo);
        theOption->removeLocation = false;
        auto *page = MakePage<TFrame_single_convert>();
        QCOMPARE(page->Label_location->text(), QStringLiteral("Remove location"));
        QVERIFY(PreviewSettled(page));
        QVERIFY(QDir(work->path()).mkdir(QStringLiteral("out")));
        QVERIFY(ChooseFolder(page, Path("out")));
        // A click on the box sets removeLocation in the context at once, before Start.
        QTest::mouseClick(page->Image_check_location, Qt::LeftButton);
        QVERIFY(theOption->removeLocation);
        QString converted;
        ModalAnswer finish([&](QWidget *modal) {
            auto *dialog = qobject_cast<TForm_batch_convert_progress_finish *>(modal);
            if (dialog != nullptr) {
                converted = dialog->Label2->text();
                QTest::mouseClick(dialog->Image_close1, Qt::LeftButton, {}, kOnPicture);
            } else {
                modal->close();
            }
        });
        QTest::mouseClick(page->Label_convert, Qt::LeftButton);
        QVERIFY(finish.Answered());
        QCOMPARE(converted, QStringLiteral("1"));
        const QJsonObject tags = ExifTool(Path("out/IMG_2682.jpg"));
        // The date must match the photo's own; the contains check below makes sure the two are not
        // simply both missing.
        QCOMPARE(tags.value("EXIF:DateTimeOriginal"), ExifTool(photo).value("EXIF:DateTimeOriginal"));
        QVERIFY(tags.contains("EXIF:DateTimeOriginal"));
        // Any tag whose name mentions GPS fails the test and is named in the message.
        for (auto it = tags.begin(); it != tags.end(); ++it)
            QVERIFY2(!it.key().contains(QLatin1String("GPS")), qPrintable(it.key()));
        // init does not reset removeLocation, so it is put back for the tests that follow.
        theOption->removeLocation = false;
    }

    // The colours drop-down: a Display P3 photo's JPEG carries the sRGB profile, and the
    // choice is kept in the context for the next start.
    void coloursInSrgb()
    {
        const QString photo = kTestPhotos + QStringLiteral("oiio/IMG_7702_small.heic");
        theOption->singleFile = Local(photo);
        theOption->toSrgb = false;
        auto *page = MakePage<TFrame_single_convert>();
        QCOMPARE(page->Label_colours->text(), QStringLiteral("Colours"));
        QCOMPARE(page->ComboBox_colours->currentText(), QStringLiteral("As in the photo"));
        QVERIFY(PreviewSettled(page));
        QVERIFY(QDir(work->path()).mkdir(QStringLiteral("colours")));
        QVERIFY(ChooseFolder(page, Path("colours")));
        page->ComboBox_colours->setFocus();
        // The Down key moves to the second entry, which sets toSrgb in the context at once.
        QTest::keyClick(page->ComboBox_colours, Qt::Key_Down);
        QCOMPARE(page->ComboBox_colours->currentText(), QStringLiteral("sRGB for any viewer"));
        QVERIFY(theOption->toSrgb);
        ModalAnswer finish([&](QWidget *modal) {
            auto *dialog = qobject_cast<TForm_batch_convert_progress_finish *>(modal);
            if (dialog != nullptr)
                QTest::mouseClick(dialog->Image_close1, Qt::LeftButton, {}, kOnPicture);
            else
                modal->close();
        });
        QTest::mouseClick(page->Label_convert, Qt::LeftButton);
        QVERIFY(finish.Answered());
        QCOMPARE(ExifTool(Path("colours/IMG_7702_small.jpg")).value("ICC_Profile:ProfileDescription").toString(),
                 QStringLiteral("sRGB built-in"));
        // init does not reset toSrgb, so it is put back here.
        theOption->toSrgb = false;
    }

    // The Keep HDR box, beside Keep EXIF: an iPhone photo's JPEG keeps its gain map (an MPF
    // index of two images) while it is ticked, and is the plain JPEG once it is cleared.
    void hdrChoiceReachesTheJpeg_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<int>("images"); // in the JPEG's MPF index; 0 for none
        QTest::newRow("kept") << false << 2;
        QTest::newRow("cleared") << true << 0;
    }

    void hdrChoiceReachesTheJpeg()
    {
        QFETCH(bool, clear);
        QFETCH(int, images);
        theOption->singleFile = Local(kLandscape);
        // keepHdr is set for each row and put back at the end, since init does not reset it.
        theOption->keepHdr = true;
        auto *page = MakePage<TFrame_single_convert>();
        QCOMPARE(page->Label_hdr->text(), QStringLiteral("Keep HDR"));
        QVERIFY(page->Image_check_hdr->IsChecked());
        QVERIFY(PreviewSettled(page));
        QVERIFY(QDir(work->path()).mkpath(QStringLiteral("hdr")));
        QVERIFY(ChooseFolder(page, Path("hdr")));
        if (clear) {
            QTest::mouseClick(page->Image_check_hdr, Qt::LeftButton);
            QVERIFY(!theOption->keepHdr);
        }
        QString converted;
        ModalAnswer finish([&](QWidget *modal) {
            auto *dialog = qobject_cast<TForm_batch_convert_progress_finish *>(modal);
            if (dialog != nullptr) {
                converted = dialog->Label2->text();
                QTest::mouseClick(dialog->Image_close1, Qt::LeftButton, {}, kOnPicture);
            } else {
                modal->close();
            }
        });
        QTest::mouseClick(page->Label_convert, Qt::LeftButton);
        QVERIFY(finish.Answered());
        QCOMPARE(converted, QStringLiteral("1"));
        const QJsonObject tags = ExifTool(Path("hdr/pug.jpg"));
        QVERIFY(!tags.isEmpty());
        // toInt(0) gives 0 when the JPEG has no MPF index, which is what the cleared row expects.
        QCOMPARE(tags.value("MPF:NumberOfImages").toInt(0), images);
        theOption->keepHdr = true;
    }

    // Without an existing output folder both buttons show the notice and nothing is written.
    void noOutputFolder_data()
    {
        // The folder is either never chosen, left empty by init, or chosen and then deleted before
        // the click.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("folderChosenThenRemoved");
        QTest::newRow("start-empty") << "start" << false;
        QTest::newRow("start-removed") << "start" << true;
        QTest::newRow("openfolder-empty") << "openfolder" << false;
        QTest::newRow("openfolder-removed") << "openfolder" << true;
    }
    void noOutputFolder()
    {
        QFETCH(QString, button);
        QFETCH(bool, folderChosenThenRemoved);
        // Any attempt to open a folder is caught here and must not happen.
        const OpenedUrls opened;
        QVERIFY(WriteFile(Path("a.heic"), "x"));
        theOption->singleFile = Local(Path("a.heic"));
        auto *page = MakePage<TFrame_single_convert>();
        QSignalSpy navigation(page, &TFrameBase::NavigationRequested);
        if (folderChosenThenRemoved) {
            QVERIFY(QDir(work->path()).mkdir(QStringLiteral("out")));
            QVERIFY(ChooseFolder(page, Path("out")));
            QVERIFY(QDir(work->path()).rmdir(QStringLiteral("out")));
        }
        // The work folder's listing is taken before the click, to prove afterwards that nothing
        // was written.
        const QStringList before = QDir(work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        bool notice = false;
        ModalAnswer answer([&](QWidget *modal) {
            // Only the output-folder notice counts; any modal is closed so the click returns.
            notice = qobject_cast<TForm_Dlg_select_output_folder *>(modal) != nullptr;
            modal->close();
        });
        QTest::mouseClick(button == QLatin1String("start") ? page->Image_convert : page->Image_openfolder,
                          Qt::LeftButton, {}, kOnPicture);
        QVERIFY(answer.Answered());
        QVERIFY(notice);
        QCOMPARE(navigation.size(), 0);
        QVERIFY(opened.urls.isEmpty());
        QCOMPARE(QDir(work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void openFolderOpensTheFolderShown()
    {
        const OpenedUrls opened;
        theOption->singleFile = Local(Path("gone.heic"));
        auto *page = MakePage<TFrame_single_convert>();
        QVERIFY(ChooseFolder(page, work->path()));
        QTest::mouseClick(page->Label_openfolder, Qt::LeftButton);
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(work->path())});
    }

    // A photo that has gone: no preview, and Start does nothing at all.
    void vanishedPhoto()
    {
        QVERIFY(WriteFile(Path("a.heic"), "x"));
        // The file exists when the page is built and is removed straight after.
        theOption->singleFile = Local(Path("a.heic"));
        auto *page = MakePage<TFrame_single_convert>();
        QVERIFY(QFile::remove(Path("a.heic")));
        QVERIFY(PreviewSettled(page));
        QVERIFY(!page->Image1->HasPicture());
        QVERIFY(ChooseFolder(page, work->path()));
        QSignalSpy navigation(page, &TFrameBase::NavigationRequested);
        // A marker count: Start must not touch the counts when there is no photo.
        theOption->totalCount = 7;
        ModalAnswer anyDialog([](QWidget *modal) { modal->close(); });
        QTest::mouseClick(page->Image_convert, Qt::LeftButton, {}, kOnPicture);
        QVERIFY(!anyDialog.Answered()); // a dialog would have held the click until closed
        QCOMPARE(navigation.size(), 0);
        QCOMPARE(theOption->totalCount, 7);
        QVERIFY(QDir(work->path()).entryList(QDir::Files).isEmpty());
    }

    // Leaving the page before its preview is built: a preview still waiting for the preview
    // thread is dropped, one under way finishes into nothing. When the whole window goes
    // (the program ends), it waits for the preview, so the decoder is not closed under it.
    void leavingDuringPreview_data()
    {
        // "waiting" keeps the preview queued behind a blocking job; "windowGoes" deletes the host
        // instead of the page alone.
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("windowGoes");
        QTest::newRow("waiting") << true << false;
        QTest::newRow("under-way") << false << false;
        QTest::newRow("under-way-window-goes") << false << true;
    }
    void leavingDuringPreview()
    {
        QFETCH(bool, waiting);
        QFETCH(bool, windowGoes);
        const QString previewFile = theOption->tempDir + QStringLiteral("preview");
        QFile::remove(previewFile);
        theOption->singleFile = Local(kLandscape);
        QSemaphore gate;
        // A QPointer shows afterwards whether the page has really been deleted.
        QPointer<TFrame_single_convert> page = new TFrame_single_convert(host.get(), QStringLiteral("page"));
        QThreadPool *pool = TFrame_single_convert::PreviewPool(page);
        // This job blocks on the semaphore and takes the preview thread first, so the page's
        // preview stays queued behind it.
        if (waiting)
            pool->start([&gate] { gate.acquire(); });
        page->show();
        QTRY_VERIFY(!page->Timer1->isActive());
        // The timer has stopped and the busy cursor is up: the preview has been handed to the
        // pool.
        QCOMPARE(page->Image1->cursor().shape(), Qt::BusyCursor);
        if (!waiting) {
            // The decoder library writes the preview into an unnamed file first, named
            // only once complete: while this process holds one, the preview is under way.
            QVERIFY(QTest::qWaitFor([] { return HoldsUnnamedFile(QCoreApplication::applicationPid()); }, 60000));
        }
        if (windowGoes) {
            // The guard becomes null when the pool is deleted along with the host.
            const QPointer<QThreadPool> poolGuard = pool;
            host.reset();
            QVERIFY(poolGuard.isNull()); // and its preview had ended by then:
            QVERIFY(QFileInfo::exists(previewFile));
            return;
        }
        delete page;
        // The gate opens only after the page is gone, so a dropped preview has no chance to start.
        gate.release();
        pool->waitForDone();
        // Lets anything the finished preview queued be delivered while no page is left to receive
        // it.
        QCoreApplication::processEvents();
        QVERIFY(page.isNull());
        // Dropped before it began, or finished into a page that is gone.
        QCOMPARE(QFileInfo::exists(previewFile), !waiting);
    }

    // ---- Finish dialog ---------------------------------------------------------------------

    void finishDialogShowsTheCounts_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("caption");
        QTest::newRow("one-converted") << 1 << 1 << 0 << "Conversion finished";
        QTest::newRow("one-failed") << 1 << 0 << 1 << "Conversion finished";
        // A stopped batch is not called finished.
        QTest::newRow("stopped-batch") << 5 << 2 << 0 << "Conversion stopped";
    }
    void finishDialogShowsTheCounts()
    {
        QFETCH(int, total);
        QFETCH(int, succeeded);
        QFETCH(int, failed);
        QFETCH(QString, caption);
        // The counts are set directly; no conversion takes place in these tests.
        theOption->totalCount = total;
        theOption->succeededCount = succeeded;
        theOption->failedCount = failed;
        // The not-converted count is also zeroed, so only the three counts set above reach the
        // dialog.
        theOption->failedPhotos.clear(); // the photos themselves are not this test's
        theOption->notConvertedCount = 0;
        TForm_batch_convert_progress_finish dialog(host.get());
        QCOMPARE(dialog.size(), QSize(551, 277));
        QCOMPARE(dialog.Label1->text(), QString::number(total));
        QCOMPARE(dialog.Label2->text(), QString::number(succeeded));
        QCOMPARE(dialog.Label3->text(), QString::number(failed));
        QCOMPARE(dialog.Label_caption->text(), caption);
        QCOMPARE(dialog.Label_L3->text(), QStringLiteral("Converted:"));
        QCOMPARE(dialog.Label_close->text(), QStringLiteral("Close"));
        QCOMPARE(dialog.Label_openfolder->text(), QStringLiteral("Open folder"));
    }

    void finishDialogButtons_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cross") << "cross" << true;
        QTest::newRow("close-picture") << "close" << true;
        QTest::newRow("close-label") << "closeLabel" << true;
        QTest::newRow("open-folder") << "openfolder" << false;
        QTest::newRow("open-folder-label") << "openfolderLabel" << false;
    }
    void finishDialogButtons()
    {
        QFETCH(QString, clicked);
        QFETCH(bool, closes);
        const OpenedUrls opened;
        // The output folder exists, so an open-folder click has a real folder to hand on.
        theOption->outputDir = work->path();
        // A photo was converted, so there is a folder to open.
        theOption->totalCount = 1;
        theOption->succeededCount = 1;
        theOption->failedCount = 0;
        theOption->notConvertedCount = 0;
        theOption->failedPhotos.clear();
        TForm_batch_convert_progress_finish dialog(host.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (clicked == QLatin1String("cross"))
            QTest::mouseClick(dialog.Image_close, Qt::LeftButton, {}, QPoint(22, 20));
        else if (clicked == QLatin1String("close"))
            QTest::mouseClick(dialog.Image_close1, Qt::LeftButton, {}, kOnPicture);
        else if (clicked == QLatin1String("closeLabel"))
            QTest::mouseClick(dialog.Label_close, Qt::LeftButton);
        else if (clicked == QLatin1String("openfolder"))
            QTest::mouseClick(dialog.Image_openfolder, Qt::LeftButton, {}, kOnPicture);
        else
            QTest::mouseClick(dialog.Label_openfolder, Qt::LeftButton);
        // A close click hides the dialog and opens nothing; an open-folder click keeps it shown
        // and hands the output folder to the file handler.
        QCOMPARE(dialog.isVisible(), !closes);
        QCOMPARE(opened.urls, closes ? QList<QUrl>() : QList<QUrl>{QUrl::fromLocalFile(work->path())});
    }

    // ---- In the main window ------------------------------------------------------------------

    // From home to the selection page, by a drop to the conversion page, and home again.
    void pagesAreRegisteredWithTheMainWindow()
    {
        // RegisterPages is called before the form is built, and the single pages are reached from
        // the form.
        RegisterPages();
        TForm_main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.page_main->Image_single, Qt::LeftButton, {}, kOnPicture);
        auto *select = qobject_cast<TFrame_single_select *>(form.page_single_select.data());
        QVERIFY(select != nullptr);
        QCOMPARE(select->objectName(), QStringLiteral("single_select"));
        QVERIFY(select->isVisible());
        QVERIFY(Drop(select, {QUrl::fromLocalFile(kLandscape)}));
        // Runs pending deleteLater calls now, so the page that was left is deleted before the new
        // page pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *convert = qobject_cast<TFrame_single_convert *>(form.page_single_convert.data());
        QVERIFY(convert != nullptr);
        QCOMPARE(convert->objectName(), QStringLiteral("single_convert"));
        QVERIFY(convert->isVisible());
        QVERIFY(PreviewSettled(convert));
        QVERIFY(convert->Image1->HasPicture());
        QTest::mouseClick(convert->Image_home, Qt::LeftButton, {}, kOnPicture);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Going home deletes the conversion page, which the QPointer shows by becoming null.
        QVERIFY(form.page_single_convert.isNull());
        QVERIFY(form.page_main->isVisible());
    }
};

QTEST_MAIN(TestSingle)
#include "tst_single.moc"
