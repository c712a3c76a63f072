/*
 * Drives the batch pages as a user would: files reach the selection page or the list page by drop
 * or open-file dialog, the list page's controls write into the shared theOption context, and a
 * click on Start runs the worker under the progress dialog and ends in the finish dialog. Dialogs
 * opened by a click are answered by AnswerWhen handlers set up before that click. init resets
 * every context field the cases touch, since theOption outlives each case, and cleanup destroys
 * the page. Results are read from out/, the context's counts and the dialogs' labels.
 */
#include "batch/BatchFileModel.h"
#include "batch/ThreadBatchConvert.h"
#include "batch/Unit_batch_convert_progress.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_convert_stop.h"
#include "batch/Unit_frame_batch_convert.h"
#include "batch/Unit_frame_batch_select.h"
#include "i18n/Language.h"
#include "resources/SkinResources.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/PictureCheckBox.h"
#include "shell/SizeLimitBox.h"
#include "shell/Skin.h"
#include "shell/Unit_dlg_check_files.h"
#include "shell/Unit_dlg_clearall.h"
#include "shell/Unit_dlg_delete.h"
#include "shell/Unit_dlg_leave_list.h"
#include "shell/Unit_dlg_open_folder.h"
#include "shell/Unit_dlg_select_output_folder.h"
#include "tests/batch/BatchUiSupport.h"
#include "tests/batch/PhotoGate.h"
#include "tests/convert/Fixtures.h"
#include "tests/pdf/PdfReader.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDropEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace Fixtures;

// Lets data rows and QFETCH carry Preset values; FailedPhoto is declared the same way for the
// finish report rows.
Q_DECLARE_METATYPE(Preset)

Q_DECLARE_METATYPE(FailedPhoto)

namespace {

// Drops local files on a widget as the window system would.
void DropFiles(QWidget *target, const QStringList &paths)
{
    // The files go as local-file URLs, the form a file manager's drop takes.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint where = target->rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused drag-enter fails the case here, since a widget that refuses the enter would not
    // take the drop.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Where a row's check box is drawn in the list.
QPoint CheckBoxCentre(QTreeView *view, int row)
{
    // The check state lives in CheckColumn, so the indicator is placed inside that cell's visual
    // rectangle.
    const QModelIndex index = view->model()->index(row, BatchFileModel::CheckColumn);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    // With HasCheckIndicator and State_Enabled the style lays out a checkable, enabled cell, so
    // the point matches where the box is drawn.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center();
}

// Picks files in the open-file dialog by typing their names, then confirms it.
void ChooseInDialog(QFileDialog *dialog, const QString &folder, const QStringList &names)
{
    // Works only on the widget-based dialog: fileNameEdit is a child of Qt's own dialog, not of a
    // native one.
    dialog->setDirectory(folder);
    QStringList quoted;
    // Each name is quoted and the names joined by spaces, the form the dialog's edit reads as
    // several files.
    for (const QString &name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit != nullptr);
    edit->setText(quoted.join(QLatin1Char(' ')));
    // Calls the accept slot as the OK button would, so the dialog returns the typed files.
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
}

// The names the dialog lists in its current folder.
QStringList ListedNames(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    // Before the dialog has built its view nothing is listed, which lets callers poll until the
    // folder loads.
    if (view == nullptr || view->model() == nullptr)
        return {};
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.append(view->model()->index(row, 0, root).data().toString());
    // Sorted by character code, so upper-case names come first; callers compare against lists in
    // that order.
    names.sort();
    return names;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Number of paint events seen while the filter is installed.
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The event still reaches the widget; counting does not consume it.
        return QObject::eventFilter(watched, event);
    }
};

// Records the addresses handed to the desktop instead of opening them.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // openUrl calls for file: URLs go to the open slot instead of the desktop; the destructor
    // removes the handler so later cases reach the platform again.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Texts of the finish dialog's number labels, as shown, with the ending it reports.
struct FinishCounts
{
    QString total, converted, failed;
    TForm_batch_convert_progress_finish::Ending ending = TForm_batch_convert_progress_finish::Ending::AllConverted;
    QString notConverted; // empty while that line is hidden
};

using Ending = TForm_batch_convert_progress_finish::Ending;

} // namespace

// Builds one list page per case over a fresh work folder and drives it with mouse, keyboard and
// drops.
class TestBatchPages : public QObject
{
    Q_OBJECT

    ContextUnderTemporaryHome context;
    // Recreated by init, so in/ and out/ start empty for each case.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<TFrame_batch_convert> page;
    // A 64 by 48 JPEG made once; cases save it under .heic names and the batch converts it like
    // any photo.
    QByteArray smallPhoto;

    QString In(const QString &name) const { return work->filePath("in/" + name); }
    QString Out(const QString &name = {}) const { return work->filePath("out/" + name); }

    // The list page, filled from fileList as after the selection page.
    void OpenListPage(const QStringList &paths)
    {
        // The page fills from theOption->fileList, so the list must be set before it is built.
        theOption->fileList = paths;
        page = std::make_unique<TFrame_batch_convert>(nullptr, QStringLiteral("batch_convert"));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Filling may finish after show, so the row count is awaited; for an empty list it holds
        // at once.
        QTRY_COMPARE(page->ListModel->Count(), int(paths.size()));
    }

    // Writes each named file under in/ and returns the paths in the order given, or an empty list
    // at the first failed write; subfolders must exist beforehand.
    QStringList Photos(const QList<std::pair<QString, QByteArray>> &photos)
    {
        QStringList paths;
        for (const auto &[name, bytes] : photos) {
            if (!WriteFile(In(name), bytes))
                return {};
            paths.append(In(name));
        }
        return paths;
    }

    // In the model's row order, which follows any sorting or moving done on the page.
    QStringList ListedPaths() const
    {
        QStringList paths;
        for (int row = 0; row < page->ListModel->Count(); ++row)
            paths.append(page->ListModel->At(row).path);
        return paths;
    }

    // Goes through the model as the view's own toggle does, so the totals and the tick-all box
    // update as after a click.
    void SetChecked(int row, bool checked)
    {
        page->ListModel->setData(page->ListModel->index(row, BatchFileModel::CheckColumn),
                                 checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    // Clicks Start and runs the batch; inProgress acts on the progress dialog while it
    // shows. Returns the finish dialog's counts.
    FinishCounts RunBatch(const std::function<void(TForm_batch_convert_progress *)> &inProgress)
    {
        FinishCounts counts;
        // The AnswerWhen objects live only for this call, so their handlers act on the dialogs
        // this click opens and no later one.
        AnswerWhen<TForm_batch_convert_progress> progress([&](TForm_batch_convert_progress *dialog) {
            if (inProgress)
                inProgress(dialog);
        });
        AnswerWhen<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
            // Label1 to Label3 hold total, converted and failed; Label4, the photos left, is taken
            // only while visible.
            counts = {dialog->Label1->text(), dialog->Label2->text(), dialog->Label3->text(), dialog->Result(),
                      dialog->Label4->isVisible() ? dialog->Label4->text() : QString()};
            QTest::mouseClick(dialog->Label_close, Qt::LeftButton);
        });
        // counts is returned as soon as the click returns, which relies on both dialogs running
        // and closing inside it.
        QTest::mouseClick(page->Image_convert, Qt::LeftButton);
        return counts;
    }

    // Clicks Start; inProgress acts on the progress dialog, atFinish on the finish dialog
    // (or Close is clicked).
    void RunBatchWith(const std::function<void(TForm_batch_convert_progress *)> &inProgress,
                      const std::function<void(TForm_batch_convert_progress_finish *)> &atFinish)
    {
        // As RunBatch, but the caller decides what the finish dialog does, for instance pressing
        // Try again instead of Close.
        AnswerWhen<TForm_batch_convert_progress> progress([&](TForm_batch_convert_progress *dialog) {
            if (inProgress)
                inProgress(dialog);
        });
        AnswerWhen<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
            if (atFinish)
                atFinish(dialog);
            else
                QTest::mouseClick(dialog->Label_close, Qt::LeftButton);
        });
        QTest::mouseClick(page->Image_convert, Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(context.isValid());
        // Closing the last dialog must not end the application in the middle of a case.
        QApplication::setQuitOnLastWindowClosed(false);
        // Made once and shared by every case that needs a small photo.
        smallPhoto = Jpeg(QSize(64, 48));
        QVERIFY(!smallPhoto.isEmpty());
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkpath("in"));
        QVERIFY(QDir(work->path()).mkpath("out"));
        // Out() ends in out/, the folder the outputs are looked for in.
        theOption->outputDir = Out();
        // 90 is also what the quality box falls back to when emptied or given letters.
        theOption->quality = 90;
        // Format 0 is JPEG.
        theOption->format = 0;
        theOption->fileList.clear();
        theOption->addedFrom.clear();
        theOption->keepFolderTree = false;
        theOption->saveBeside = false;
        theOption->maxSide = 0;
        theOption->lang = 0;
        // A page opens on the preset its context kept; each test starts from none.
        theOption->preset = Preset::Custom;
        theOption->exif = true;
        theOption->removeLocation = false;
        theOption->toSrgb = false;
        theOption->maxBytes = 0;
        theOption->pageSize = 0;
    }

    void cleanup() { page.reset(); }

    // --- The selection page ---

    void selectionByDrop_data()
    {
        // Only the HEIC files, in any letter case, pass on; the folder and the JPEG are left out.
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("handedOver");
        QTest::newRow("folder, jpg and two heic")
            << QStringList({"folder", "x.jpg", "b.heic", "A.HEIC"}) << QStringList({"b.heic", "A.HEIC"});
        // With nothing usable, nothing is handed over and the page stays where it is.
        QTest::newRow("only png") << QStringList({"x.png", "y.png"}) << QStringList();
    }
    void selectionByDrop()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, handedOver);
        // A real folder, so the drop names something that exists but is no photo.
        QVERIFY(QDir(In({})).mkpath("folder"));
        for (const QString &name : dropped) {
            if (name != QLatin1String("folder"))
                QVERIFY(WriteFile(In(name), smallPhoto));
        }
        // A list left from an earlier visit, which building the selection page must clear.
        theOption->fileList = QStringList({"left over"});
        TFrame_batch_select select(nullptr, QStringLiteral("batch_select"));
        QVERIFY(theOption->fileList.isEmpty());
        QSignalSpy navigation(&select, &TFrameBase::NavigationRequested);
        QStringList paths;
        for (const QString &name : dropped)
            paths.append(In(name));
        DropFiles(&select, paths);
        QStringList expected;
        for (const QString &name : handedOver)
            expected.append(In(name));
        QCOMPARE(theOption->fileList, expected);
        // Moving on is one NavigationRequested carrying the page's leave message and NAV_NEXT.
        if (handedOver.isEmpty()) {
            QCOMPARE(navigation.size(), 0);
        } else {
            QCOMPARE(navigation.size(), 1);
            QCOMPARE(navigation[0][0].toUInt(), WM_LEAVE_BATCH_SELECT);
            QCOMPARE(navigation[0][1].toUInt(), NAV_NEXT);
        }
    }

    void selectionByDialogListsHeicInAnyCase()
    {
        // Six names carry a HEIF extension in some letter case; d.jpg and h.heic.txt do not.
        for (const char *name : {"a.heic", "B.HEIC", "c.Heic", "d.jpg", "e.HIF", "f.heif", "g.Avif", "h.heic.txt"})
            QVERIFY(WriteFile(In(name), smallPhoto));
        TFrame_batch_select select(nullptr, QStringLiteral("batch_select"));
        // The widget dialog, so the handler can read its folder listing and type into its name
        // edit.
        select.OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
        QSignalSpy navigation(&select, &TFrameBase::NavigationRequested);
        QStringList listed;
        AnswerWhen<QFileDialog> chooser([&](QFileDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Select heic files"));
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
            // The filter reads as words and patterns a user knows.
            QCOMPARE(dialog->nameFilters(), QStringList({"HEIF photos (*.heic *.heif *.hif *.avif)"}));
            // It starts in the Pictures folder, or home when there is none.
            const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            // Compared as QDir, so two spellings of the same folder compare equal.
            QCOMPARE(QDir(dialog->directory()), QDir(QDir(pictures).exists() ? pictures : QDir::homePath()));
            dialog->setDirectory(In({}));
            // The file system model loads in the background; waiting for six entries lets the
            // filter show all it will.
            QVERIFY(QTest::qWaitFor([&] { return ListedNames(dialog).size() >= 6; }, 5000));
            listed = ListedNames(dialog);
            // B.HEIC is typed first and stays first in the context's list.
            ChooseInDialog(dialog, In({}), {"B.HEIC", "a.heic"});
        });
        QTest::mouseClick(select.Image_selectfiles, Qt::LeftButton);
        QVERIFY(chooser.Answered());
        // ListedNames sorts by character code, so B.HEIC leads; d.jpg and h.heic.txt are filtered
        // out.
        QCOMPARE(listed, QStringList({"B.HEIC", "a.heic", "c.Heic", "e.HIF", "f.heif", "g.Avif"}));
        QCOMPARE(theOption->fileList, QStringList({In("B.HEIC"), In("a.heic")}));
        QCOMPARE(navigation.size(), 1);
    }

    // --- The list page ---

    void listPageStartsFromTheContext()
    {
        // Context values unlike init's, to see which of them the page takes.
        theOption->exif = false;
        theOption->quality = 77;
        theOption->format = 3;
        OpenListPage(Photos({{"a.heic", smallPhoto}}));
        QCOMPARE(page->NavMessage, WM_LEAVE_BATCH_CONVERT);
        // The page opens on JPEG although the context holds format 3.
        QCOMPARE(page->ComboBox_format->currentIndex(), 0);
        QCOMPARE(page->ComboBox_format->count(), 6);
        QCOMPARE(page->ComboBox_format->itemText(2), QStringLiteral("To one PDF"));
        QCOMPARE(page->ComboBox_format->itemText(4), QStringLiteral("WebP image"));
        QCOMPARE(page->ComboBox_format->itemText(5), QStringLiteral("AVIF image"));
        // Quality and output folder are shown from the context.
        QCOMPARE(page->Edit_quality->text(), QStringLiteral("77"));
        QCOMPARE(page->Edit_folder->text(), Out());
        // Tag 0 is an unticked box and 1 a ticked one; the tick-all box starts ticked because
        // every row is.
        QCOMPARE(page->Image_check->Tag(), 0);
        QCOMPARE(page->Image_check_selected->Tag(), 1);
        // One click ticks Keep EXIF and writes it to the context at once; check1 is the ticked
        // picture.
        QTest::mouseClick(page->Image_check, Qt::LeftButton);
        QVERIFY(theOption->exif);
        QCOMPARE(page->Image_check->PictureName(), QStringLiteral("check1"));
    }

    void totals_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("mouse on the check box") << "mouse";
        QTest::newRow("space on the check column") << "space-check";
        QTest::newRow("space on the name column") << "space-name";
    }
    void totals()
    {
        QFETCH(QString, how);
        // 1 MiB, 2 MiB and 0.5 MiB: 3.5 MB in all.
        OpenListPage(Photos({{"one.heic", QByteArray(1048576, 'a')},
                             {"two.heic", QByteArray(2097152, 'b')},
                             {"half.heic", QByteArray(524288, 'c')}}));
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 3 file(s) Size: 3.5 MB"));
        // In natural order: half, one, two.
        const int two = 2;
        QCOMPARE(page->ListModel->index(two, BatchFileModel::SizeColumn).data().toString(), QStringLiteral("2.0 MB"));
        QCOMPARE(page->ListModel->index(two, BatchFileModel::NameColumn).data().toString(), QStringLiteral("two.heic"));
        QCOMPARE(page->ListModel->index(two, BatchFileModel::PathColumn).data().toString(), In("two.heic"));

        QTreeView *view = page->ListView1;
        if (how == QLatin1String("mouse")) {
            // A click at the indicator's centre as CheckBoxCentre computes it.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CheckBoxCentre(view, two));
        } else {
            const int column =
                how == QLatin1String("space-check") ? BatchFileModel::CheckColumn : BatchFileModel::NameColumn;
            // Space toggles the current row's check whichever of these columns holds the current
            // index.
            view->setFocus();
            view->setCurrentIndex(page->ListModel->index(two, column));
            QTest::keyClick(view, Qt::Key_Space);
        }
        QCOMPARE(page->ListModel->At(two).checked, false);
        // The line says how many of the listed photos are ticked, and the tick-all box no
        // longer claims them all.
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 2 of 3 file(s) ticked Size: 1.5 MB"));
        QCOMPARE(page->Image_check_selected->PictureName(), QStringLiteral("check2"));
        // totalCount is the number of ticked rows, the ones the batch will take.
        QCOMPARE(theOption->totalCount, 2);

        // Checking it again by the same way counts it again, once.
        if (how == QLatin1String("mouse"))
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CheckBoxCentre(view, two));
        else
            QTest::keyClick(view, Qt::Key_Space);
        // The count goes back to 3 rather than 4: the second toggle of the same row undoes the
        // first.
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 3 file(s) Size: 3.5 MB"));
        QCOMPARE(page->Image_check_selected->PictureName(), QStringLiteral("check1"));
    }

    // Names get the room, the user can widen any column but the check boxes', and a name
    // shows its whole path as a tooltip.
    void listColumns()
    {
        OpenListPage(Photos({{"a-rather-long-photo-name-from-a-camera.heic", smallPhoto}}));
        QHeaderView *header = page->ListView1->header();
        QVERIFY(header->isVisible());
        QCOMPARE(header->model()->headerData(BatchFileModel::NameColumn, Qt::Horizontal).toString(),
                 page->Label_name->text());
        // The name column is more than twice as wide as the size column.
        QVERIFY(header->sectionSize(BatchFileModel::NameColumn) > 2 * header->sectionSize(BatchFileModel::SizeColumn));
        // Only the check column is fixed; the others can be dragged wider.
        QCOMPARE(header->sectionResizeMode(BatchFileModel::CheckColumn), QHeaderView::Fixed);
        for (const int column : {BatchFileModel::NameColumn, BatchFileModel::SizeColumn, BatchFileModel::PathColumn})
            QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
        // The tooltip is the full path although the cell shows only the name.
        QCOMPARE(page->ListModel->index(0, BatchFileModel::NameColumn).data(Qt::ToolTipRole).toString(),
                 In("a-rather-long-photo-name-from-a-camera.heic"));
        // The tick-all box lies over the check column's header, not under the list.
        QCOMPARE(page->childAt(page->Image_check_selected->geometry().center()), page->Image_check_selected);
    }

    void checkAllAndNone()
    {
        OpenListPage(Photos({{"a.heic", QByteArray(1048576, 'a')}, {"b.heic", QByteArray(1048576, 'b')}}));
        // 1 MiB each, so one unticked row leaves 1.0 MB.
        SetChecked(0, false);
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 1 of 2 file(s) ticked Size: 1.0 MB"));
        // Not every row is ticked: the box shows it, and a click ticks them all.
        QCOMPARE(page->Image_check_selected->PictureName(), QStringLiteral("check2"));
        // With some rows unticked a click ticks all; with all ticked the next click unticks all; a
        // third ticks all again.
        QTest::mouseClick(page->Image_check_selected, Qt::LeftButton);
        QCOMPARE(page->Image_check_selected->PictureName(), QStringLiteral("check1"));
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 2 file(s) Size: 2.0 MB"));
        QTest::mouseClick(page->Image_check_selected, Qt::LeftButton);
        QCOMPARE(page->Image_check_selected->PictureName(), QStringLiteral("check2"));
        // Nothing ticked still shows 0 of 2 and 0 KB, not an empty line.
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 0 of 2 file(s) ticked Size: 0 KB"));
        QVERIFY(!page->ListModel->At(0).checked && !page->ListModel->At(1).checked);
        QTest::mouseClick(page->Image_check_selected, Qt::LeftButton);
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 2 file(s) Size: 2.0 MB"));
        QVERIFY(page->ListModel->At(0).checked && page->ListModel->At(1).checked);
    }

    void vanishedFileShowsNothingInSize()
    {
        QStringList paths = Photos({{"here.heic", QByteArray(1048576, 'a')}});
        // A path with no file behind it is still listed.
        paths.append(In("gone.heic"));
        OpenListPage(paths);
        // gone.heic sorts before here.heic in natural order.
        QCOMPARE(ListedPaths(), QStringList({In("gone.heic"), In("here.heic")}));
        // A missing file counts as zero bytes and shows 0 KB, so the total is the other file's 1.0
        // MB.
        QCOMPARE(page->ListModel->index(0, BatchFileModel::SizeColumn).data().toString(), QStringLiteral("0 KB"));
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 2 file(s) Size: 1.0 MB"));
    }

    // Small photos say their size in kilobytes rather than "0.0MB"; numbers are written
    // as the language writes them.
    void sizeTexts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Below 1 MiB sizes are whole kilobytes, at least 1 KB for any non-zero size: 300 bytes
        // gives 1 KB and 18,532 bytes 18 KB; 1,048,575 bytes rounds to 1,024 KB with a group
        // separator, and 2,516,582 bytes is 2.4 MB. Languages 3, 4 and 1 are French, German and
        // Chinese, with their own separators and units.
        QTest::newRow("nothing") << 0 << qint64(0) << "0 KB";
        QTest::newRow("a few bytes") << 0 << qint64(300) << "1 KB";
        QTest::newRow("18 KB") << 0 << qint64(18 * 1024 + 100) << "18 KB";
        QTest::newRow("just under a megabyte") << 0 << qint64(1024 * 1024 - 1) << "1,024 KB";
        QTest::newRow("a megabyte") << 0 << qint64(1024 * 1024) << "1.0 MB";
        QTest::newRow("2.4 MB") << 0 << qint64(2516582) << "2.4 MB";
        QTest::newRow("French") << 3 << qint64(2516582) << QString::fromUtf8("2,4 Mo");
        QTest::newRow("French kilobytes") << 3 << qint64(18 * 1024) << "18 Ko";
        QTest::newRow("German") << 4 << qint64(1572864) << "1,5 MB";
        QTest::newRow("Chinese") << 1 << qint64(1572864) << "1.5 MB";
    }
    void sizeTexts()
    {
        QFETCH(int, language);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // Unit words come from the language's caption file and separators from its locale, so the
        // text needs no page.
        const QString path = LanguageFilePath(language);
        const QString shown = BatchFileModel::SizeText(bytes, LanguageLocale(language),
                                                       ReadCaption("batch_settings", "Kilobytes", QString(), path),
                                                       ReadCaption("batch_settings", "Megabytes", QString(), path));
        QCOMPARE(shown, text);
    }

    // The totals line in another language: its own spacing and decimal point.
    void totalsInFrench()
    {
        // The language is read when the page is built; putting 0 back afterwards leaves this page
        // French.
        theOption->lang = 3;
        OpenListPage(Photos({{"a.heic", QByteArray(1048576, 'a')}, {"b.heic", QByteArray(524288, 'b')}}));
        theOption->lang = 0;
        // French puts a space before each colon and writes Mo with a decimal comma.
        QCOMPARE(page->Label_sum->text(), QString::fromUtf8("Total : 2 fichier(s) Taille : 1,5 Mo"));
        // Row 1 is b.heic, 524,288 bytes, shown as 512 Ko.
        QCOMPARE(page->ListModel->index(1, BatchFileModel::SizeColumn).data().toString(), QStringLiteral("512 Ko"));
    }

    // A first fill that brings no photo leaves the totals line blank, as a page that was
    // never filled; it does not claim "Total:0 file(s)".
    void emptyFirstFillLeavesTheTotalsBlank()
    {
        theOption->fileList.clear();
        page = std::make_unique<TFrame_batch_convert>(nullptr, QStringLiteral("batch_convert"));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Timer1 stopping is taken as the end of the first fill; until then an empty label would
        // prove nothing.
        QTRY_VERIFY(!page->Timer1->isActive());
        QCOMPARE(page->ListModel->Count(), 0);
        QCOMPARE(page->Label_sum->text(), QString());
    }

    void addingSkipsDuplicatesAndOtherFiles_data()
    {
        QTest::addColumn<bool>("byDialog");
        QTest::newRow("drop on the list") << false;
        QTest::newRow("open-file dialog") << true;
    }
    void addingSkipsDuplicatesAndOtherFiles()
    {
        QFETCH(bool, byDialog);
        // Photo.heic is listed first; photo.HEIC, written next, is a separate file differing only
        // in letter case.
        const QStringList first = Photos({{"Photo.heic", smallPhoto}});
        Photos(
            {{"photo.HEIC", smallPhoto}, {"new.HEIC", smallPhoto}, {"new2.heic", smallPhoto}, {"x.jpg", smallPhoto}});
        OpenListPage(first);
        // The same file spelled in other letter cases, a jpg, and two new photos.
        const QStringList offered = {In("PHOTO.HEIC"), In("x.jpg"), In("new.HEIC"), In("Photo.heic"), In("new2.heic")};
        if (byDialog) {
            page->OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
            AnswerWhen<QFileDialog> chooser([&](QFileDialog *dialog) {
                // The dialog offers existing files only, so the other spelling is a real file.
                ChooseInDialog(dialog, In({}), {"photo.HEIC", "x.jpg", "new.HEIC", "Photo.heic", "new2.heic"});
            });
            // The add button's drop-down, its first entry.
            QTest::mouseClick(page->Label_add, Qt::LeftButton);
            QTRY_VERIFY(page->Menu_add->isVisible());
            // The menu is only checked to open; it is hidden again and its first action triggered
            // directly.
            page->Menu_add->hide();
            page->Action_addPhotos->trigger();
            QVERIFY(chooser.Answered());
        } else {
            DropFiles(page->ListView1->viewport(), offered);
        }
        // In the list's natural order.
        QCOMPARE(ListedPaths(), QStringList({In("new.HEIC"), In("new2.heic"), In("Photo.heic")}));
        // Three rows: the two new photos join Photo.heic, while neither other spelling nor x.jpg
        // is added.
        QCOMPARE(theOption->totalCount, 3);
        // Photo.heic stays ticked after the addition.
        QVERIFY(page->ListModel->At(2).checked);
    }

    void deleteCheckedRows()
    {
        const QStringList paths = Photos({{"1.heic", smallPhoto},
                                          {"2.heic", smallPhoto},
                                          {"3.heic", smallPhoto},
                                          {"4.heic", smallPhoto},
                                          {"5.heic", smallPhoto}});
        OpenListPage(paths);
        // Rows 0, 2 and 4 unticked, so the delete takes rows 1 and 3, the ticked ones.
        for (int row : {0, 2, 4})
            SetChecked(row, false);
        AnswerWhen<TForm_Dlg_delete> yes(
            [](TForm_Dlg_delete *dialog) { QTest::mouseClick(dialog->Image_OK, Qt::LeftButton); });
        // Image_del and Label_del both delete; each is used once here.
        QTest::mouseClick(page->Image_del, Qt::LeftButton);
        QVERIFY(yes.Answered());
        // The unticked rows remain, in their order.
        QCOMPARE(ListedPaths(), QStringList({paths[0], paths[2], paths[4]}));
        QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 0 of 3 file(s) ticked Size: 0 KB"));
        // The rows left are the unticked ones: the tick-all box says so.
        QCOMPARE(page->Image_check_selected->PictureName(), QStringLiteral("check2"));

        // With nothing checked, deleting only says so.
        AnswerWhen<TForm_Dlg_check_files> notice(
            [](TForm_Dlg_check_files *dialog) { QTest::mouseClick(dialog->Image_OK, Qt::LeftButton); });
        // With no ticked row the delete question is not asked; a notice shows instead and the list
        // is kept.
        QTest::mouseClick(page->Label_del, Qt::LeftButton);
        QVERIFY(notice.Answered());
        QCOMPARE(page->ListModel->Count(), 3);
    }

    void deleteAnsweredNoKeepsRows()
    {
        OpenListPage(Photos({{"1.heic", smallPhoto}, {"2.heic", smallPhoto}}));
        // Answering no leaves both rows.
        AnswerWhen<TForm_Dlg_delete> no(
            [](TForm_Dlg_delete *dialog) { QTest::mouseClick(dialog->Image_NO, Qt::LeftButton); });
        QTest::mouseClick(page->Image_del, Qt::LeftButton);
        QVERIFY(no.Answered());
        QCOMPARE(page->ListModel->Count(), 2);
    }

    void clearAll_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void clearAll()
    {
        QFETCH(bool, yes);
        // The sizes differ, so the totals line after re-adding can only come from 1.heic.
        OpenListPage(Photos({{"1.heic", QByteArray(1048576, 'a')}, {"2.heic", smallPhoto}}));
        AnswerWhen<TForm_Dlg_clearall> answer([yes](TForm_Dlg_clearall *dialog) {
            QTest::mouseClick(yes ? dialog->Image_OK : dialog->Image_NO, Qt::LeftButton);
        });
        QTest::mouseClick(page->Label_clear, Qt::LeftButton);
        QVERIFY(answer.Answered());
        QCOMPARE(page->ListModel->Count(), yes ? 0 : 2);
        // Clearing also zeroes the context's count of ticked photos.
        QCOMPARE(theOption->totalCount, yes ? 0 : 2);
        // A path that was cleared can be added again.
        if (yes) {
            // The list forgets the cleared paths, so the duplicate check lets this drop in.
            DropFiles(page->ListView1->viewport(), {In("1.heic")});
            QCOMPARE(page->Label_sum->text(), QStringLiteral("Total: 1 file(s) Size: 1.0 MB"));
        }
    }

    void qualityTyping_data()
    {
        // Out-of-range numbers are held to 1 to 100; an empty box or letters fall back to the 90
        // it held.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("150") << "150"
                             << "100";
        QTest::newRow("0") << "0"
                           << "1";
        QTest::newRow("empty") << ""
                               << "90";
        QTest::newRow("letters") << "ab"
                                 << "90";
        QTest::newRow("55") << "55"
                            << "55";
    }
    void qualityTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // No photos are needed to work the box.
        OpenListPage({});
        QCOMPARE(page->Edit_quality->text(), QStringLiteral("90"));
        page->Edit_quality->setFocus();
        // Selecting all first makes the typed text replace the 90 instead of joining it.
        page->Edit_quality->selectAll();
        // An empty entry is made by deleting the selection.
        if (typed.isEmpty())
            QTest::keyClick(page->Edit_quality, Qt::Key_Backspace);
        else
            QTest::keyClicks(page->Edit_quality, typed);
        QCOMPARE(page->Edit_quality->text(), shown);
        // The context holds the number the box shows.
        QCOMPARE(theOption->quality, shown.toInt());
    }

    void qualityButtons_data()
    {
        // Each click steps by 5 and stops at the limits: 98 up gives 100, 6 down and 3 down both
        // give 1.
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("result");
        QTest::newRow("up at 98") << 98 << true << 100;
        QTest::newRow("up at 50") << 50 << true << 55;
        QTest::newRow("down at 3") << 3 << false << 1;
        QTest::newRow("down at 6") << 6 << false << 1;
        QTest::newRow("down at 50") << 50 << false << 45;
    }
    void qualityButtons()
    {
        QFETCH(int, start);
        QFETCH(bool, up);
        QFETCH(int, result);
        // Set before the page is built, which reads it.
        theOption->quality = start;
        OpenListPage({});
        QTest::mouseClick(up ? page->Image_up : page->Image_down, Qt::LeftButton);
        QCOMPARE(theOption->quality, result);
        QCOMPARE(page->Edit_quality->text(), QString::number(result));
    }

    void startRefused_data()
    {
        // Each row breaks one precondition of Start: no ticked row, an empty output folder, or a
        // folder that does not exist.
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no checked row") << false << "out"
                                        << "check_files";
        QTest::newRow("no folder") << true << ""
                                   << "select_output_folder";
        QTest::newRow("folder gone") << true << "gone"
                                     << "select_output_folder";
    }
    void startRefused()
    {
        QFETCH(bool, checked);
        QFETCH(QString, folder);
        QFETCH(QString, notice);
        // gone names a folder that was never made.
        theOption->outputDir = folder.isEmpty() ? QString() : work->filePath(folder);
        OpenListPage(Photos({{"1.heic", smallPhoto}}));
        if (!checked)
            SetChecked(0, false);
        QSignalSpy navigation(page.get(), &TFrameBase::NavigationRequested);
        QString shown;
        bool progressShown = false;
        // One handler for any message dialog; the casts tell which notice came.
        AnswerWhen<MessageDialog> answer([&](MessageDialog *dialog) {
            shown = qobject_cast<TForm_Dlg_check_files *>(dialog)            ? "check_files"
                    : qobject_cast<TForm_Dlg_select_output_folder *>(dialog) ? "select_output_folder"
                                                                             : "other";
            QTest::mouseClick(dialog->Image_OK, Qt::LeftButton);
        });
        // Should the batch start anyway, its dialog is closed at once and the flag fails the check
        // below.
        AnswerWhen<TForm_batch_convert_progress> progress([&](TForm_batch_convert_progress *dialog) {
            progressShown = true;
            dialog->close();
        });
        // Label_convert starts the batch as Image_convert does.
        QTest::mouseClick(page->Label_convert, Qt::LeftButton);
        QCOMPARE(shown, notice);
        QVERIFY(!progressShown);
        QCOMPARE(navigation.size(), 0);
        // Nothing was written.
        QVERIFY(Entries(Out()).isEmpty());
    }

    void onlyCheckedRowsConvertedInOrder_data()
    {
        // Format indexes 0 to 5 are JPEG, PNG, one PDF, a PDF each, WebP and AVIF; one PDF takes
        // the first ticked photo's name.
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("jpeg") << 0 << QStringList({"1.jpg", "3.jpg", "4.jpg"});
        QTest::newRow("png") << 1 << QStringList({"1.png", "3.png", "4.png"});
        QTest::newRow("one pdf") << 2 << QStringList({"1.pdf"});
        QTest::newRow("pdf each") << 3 << QStringList({"1.pdf", "3.pdf", "4.pdf"});
        QTest::newRow("webp") << 4 << QStringList({"1.webp", "3.webp", "4.webp"});
        QTest::newRow("avif") << 5 << QStringList({"1.avif", "3.avif", "4.avif"});
    }
    void onlyCheckedRowsConvertedInOrder()
    {
        QFETCH(int, format);
        QFETCH(QStringList, outputs);
        const QStringList paths = Photos({{"1.heic", smallPhoto},
                                          {"2.heic", smallPhoto},
                                          {"3.heic", smallPhoto},
                                          {"4.heic", smallPhoto},
                                          {"5.heic", smallPhoto}});
        OpenListPage(paths);
        // Rows 1 and 4 unticked, so 1, 3 and 4 convert.
        SetChecked(1, false);
        SetChecked(4, false);
        page->ComboBox_format->setCurrentIndex(format);
        QCOMPARE(page->Edit_quality->isEnabled(), format != 1); // PNG has no quality
        QSignalSpy navigation(page.get(), &TFrameBase::NavigationRequested);
        QStringList queued;
        int maximum = -1;
        QStringList counters;
        const FinishCounts counts = RunBatch([&](TForm_batch_convert_progress *dialog) {
            // The worker starts only after the dialog shows: the queue is still whole.
            queued = theOption->fileList;
            // The bar counts the ticked photos only.
            maximum = dialog->ProgressBar1->maximum();
            QVERIFY(dialog->Label_info->text().isEmpty());
            // Polls until the dialog hides, recording each new counter text, so the run from the
            // empty start to 3/3 is kept.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    if (counters.isEmpty() || counters.last() != dialog->Label_info->text())
                        counters.append(dialog->Label_info->text());
                    return !dialog->isVisible();
                },
                60000));
        });
        // Only the ticked paths were queued, in the list's order.
        QCOMPARE(queued, QStringList({paths[0], paths[2], paths[3]}));
        QCOMPARE(maximum, 3);
        QCOMPARE(counters.value(0), QString());
        QCOMPARE(counters.last(), QStringLiteral("3/3"));
        // The chosen format was written to the context.
        QCOMPARE(theOption->format, format);
        QCOMPARE(counts.total, QStringLiteral("3"));
        QCOMPARE(counts.converted, QStringLiteral("3"));
        QCOMPARE(counts.failed, QStringLiteral("0"));
        QCOMPARE(Entries(Out()), outputs);
        // Closing the finish dialog moves the page on with its leave message and NAV_NEXT.
        QCOMPARE(navigation.size(), 1);
        QCOMPARE(navigation[0][0].toUInt(), WM_LEAVE_BATCH_CONVERT);
        QCOMPARE(navigation[0][1].toUInt(), NAV_NEXT);
    }

    // A folder dropped on the list brings its photos and those of its sub-folders; with
    // "Keep folder structure" the outputs mirror the tree, without it they are numbered
    // in the output folder; "Save beside each photo" needs no folder and writes next to
    // each photo.
    void folderTreesFromADroppedFolder_data()
    {
        // Tree keeps each photo's path below the dropped card folder; flat puts all in the output
        // folder, numbering the clashing names with (2) and (3); beside writes each JPEG next to
        // its photo.
        QTest::addColumn<bool>("keepTree");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<QStringList>("expected"); // relative to the output folder, or to in/ beside
        QTest::newRow("tree") << true << false << QStringList{"2024/05/IMG_1.jpg", "2024/IMG_1.jpg", "IMG_1.jpg"};
        QTest::newRow("flat") << false << false << QStringList{"IMG_1 (2).jpg", "IMG_1 (3).jpg", "IMG_1.jpg"};
        QTest::newRow("beside") << false << true
                                << QStringList{"card/2024/05/IMG_1.jpg", "card/2024/IMG_1.jpg", "card/IMG_1.jpg"};
    }
    void folderTreesFromADroppedFolder()
    {
        QFETCH(bool, keepTree);
        QFETCH(bool, beside);
        QFETCH(QStringList, expected);
        // Three photos of one name at three depths, and a text file that must not be listed.
        QVERIFY(QDir().mkpath(In("card/2024/05")));
        Photos({{"card/IMG_1.heic", smallPhoto},
                {"card/2024/IMG_1.HEIC", smallPhoto},
                {"card/2024/05/IMG_1.heic", smallPhoto},
                {"card/2024/notes.txt", "x"}});
        OpenListPage({});
        DropFiles(page->ListView1->viewport(), {In("card")});
        // Names alike: by letter case, then by folder.
        QCOMPARE(ListedPaths(),
                 (QStringList{In("card/2024/IMG_1.HEIC"), In("card/IMG_1.heic"), In("card/2024/05/IMG_1.heic")}));
        // Ticks Keep folder structure.
        if (keepTree)
            QTest::mouseClick(page->Image_check_tree, Qt::LeftButton);
        if (beside) {
            page->Edit_folder->clear(); // no folder needed beside the photos
            // Saving beside each photo disables the folder box and its button.
            QTest::mouseClick(page->Image_check_beside, Qt::LeftButton);
            QVERIFY(!page->Edit_folder->isEnabled());
            QVERIFY(!page->Image_selectfolder->isEnabled());
        }
        // Nothing is done in the progress dialog; the batch runs to its end.
        const FinishCounts counts = RunBatch({});
        QCOMPARE(counts.converted, QStringLiteral("3"));
        // In("") ends in in/, the root the beside outputs are counted from.
        const QString root = beside ? In("") : Out();
        QStringList written;
        // Every JPEG under the root at any depth, made relative to it and then sorted.
        QDirIterator files(root, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            written << QDir(root).relativeFilePath(files.next());
        written.sort();
        QCOMPARE(written, expected);
        // The choices are the context's, kept by the settings file.
        QCOMPARE(theOption->keepFolderTree, keepTree);
        QCOMPARE(theOption->saveBeside, beside);
    }

    // The longest side goes from its box to the batch; larger photos come out at it.
    void longestSideReachesTheBatch()
    {
        // A 1600 by 1200 photo to shrink and the 64 by 48 one, smaller than the limit.
        OpenListPage(Photos({{"wide.heic", Jpeg(QSize(1600, 1200))}, {"small.heic", smallPhoto}}));
        const int index = page->ComboBox_longest->findData(1024);
        // Index 0 is Original, so 1024 must be a later item.
        QVERIFY(index > 0);
        QCOMPARE(page->ComboBox_longest->itemText(0), QStringLiteral("Original"));
        page->ComboBox_longest->setCurrentIndex(index);
        // The choice is written to the context at once.
        QCOMPARE(theOption->maxSide, 1024);
        RunBatch({});
        // 1600 by 1200 with its longest side held to 1024 gives 1024 by 768; the small photo is
        // not enlarged.
        QCOMPARE(QImageReader(Out("wide.jpg")).size(), QSize(1024, 768));
        QCOMPARE(QImageReader(Out("small.jpg")).size(), QSize(64, 48));
        theOption->maxSide = 0;
    }

    // The colours drop-down goes to the context and from there to the batch: a Display P3
    // photo comes out with the sRGB profile; the page shows the context's choice when opened.
    void coloursChoiceReachesTheBatch()
    {
        theOption->toSrgb = false;
        OpenListPage({});
        QCOMPARE(page->Label_colours->text(), QStringLiteral("Colours"));
        QCOMPARE(page->ComboBox_colours->itemText(0), QStringLiteral("As in the photo"));
        QCOMPARE(page->ComboBox_colours->itemText(1), QStringLiteral("sRGB for any viewer"));
        // Opens on As in the photo, from the context's false.
        QCOMPARE(page->ComboBox_colours->currentIndex(), 0);
        const QString photo = QFileInfo(kTestPhotos + QStringLiteral("oiio/IMG_7702_small.heic")).absoluteFilePath();
        DropFiles(page->ListView1->viewport(), {photo});
        page->ComboBox_colours->setFocus();
        // One step down selects sRGB, which writes toSrgb to the context.
        QTest::keyClick(page->ComboBox_colours, Qt::Key_Down);
        QVERIFY(theOption->toSrgb);
        QCOMPARE(RunBatch({}).converted, QStringLiteral("1"));
        // The profile description exiftool reads from the output's ICC profile.
        QCOMPARE(ExifTool(Out("IMG_7702_small.jpg")).value("ICC_Profile:ProfileDescription").toString(),
                 QStringLiteral("sRGB built-in"));
        // A new page shows the context's choice; replacing page destroys the old one.
        OpenListPage({});
        QCOMPARE(page->ComboBox_colours->currentIndex(), 1);
        theOption->toSrgb = false;
    }

    // The largest file is offered for JPEG, WebP and AVIF, never for PNG or a PDF.
    void sizeLimitFollowsTheFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("usable");
        QTest::newRow("jpeg") << int(OutputFormat::Jpeg) << true;
        QTest::newRow("png") << int(OutputFormat::Png) << false;
        QTest::newRow("one pdf") << int(OutputFormat::OnePdf) << false;
        QTest::newRow("pdf each") << int(OutputFormat::PdfEach) << false;
        QTest::newRow("webp") << int(OutputFormat::Webp) << true;
        QTest::newRow("avif") << int(OutputFormat::Avif) << true;
    }
    void sizeLimitFollowsTheFormat()
    {
        QFETCH(int, format);
        QFETCH(bool, usable);
        OpenListPage({});
        QCOMPARE(page->Label_limit->text(), QStringLiteral("Largest file"));
        // Going through PNG first makes the target always a change of index, even JPEG at 0, so
        // the page reacts to it.
        page->ComboBox_format->setCurrentIndex(int(OutputFormat::Png));
        page->ComboBox_format->setCurrentIndex(format);
        // The box and its label are enabled together.
        QCOMPARE(page->Box_limit->isEnabled(), usable);
        QCOMPARE(page->Label_limit->isEnabled(), usable);
    }

    // The limit chosen goes to the context and the batch: a 12 MP phone photo that does not
    // fit even at quality 30 is made smaller, and the finish dialog says so.
    void sizeLimitReachesTheBatch()
    {
        theOption->maxBytes = 0;
        OpenListPage({});
        // A large phone photo, so the limit forces scaling.
        const QString photo = QFileInfo(kTestPhotos + QStringLiteral("immich/IMG_2682.heic")).absoluteFilePath();
        DropFiles(page->ListView1->viewport(), {photo});
        QTRY_COMPARE(page->ListModel->Count(), 1);
        QSignalSpy changed(page->Box_limit, &SizeLimitBox::BytesChanged);
        page->Box_limit->setFocus();
        page->Box_limit->lineEdit()->selectAll();
        // Typed with its unit and confirmed by Return, which emits BytesChanged once.
        QTest::keyClicks(page->Box_limit->lineEdit(), QStringLiteral("300 KB"));
        QTest::keyClick(page->Box_limit->lineEdit(), Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
        // 300 KB is read as 300 × 1024 = 307,200 bytes.
        QCOMPARE(changed.first().first().toLongLong(), qint64(300 * 1024));
        QCOMPARE(theOption->maxBytes, qint64(300 * 1024));
        QString listed;
        // The scaling note is read from FailedText, where failures are also listed.
        RunBatchWith({}, [&](TForm_batch_convert_progress_finish *dialog) {
            listed = dialog->FailedText();
            QTest::mouseClick(dialog->Label_close, Qt::LeftButton);
        });
        const QString output = Out(QStringLiteral("IMG_2682.jpg"));
        const qint64 size = QFileInfo(output).size();
        // The output fits the limit; its size is the message when it does not.
        QVERIFY2(size > 0 && size <= 300 * 1024, qPrintable(QString::number(size)));
        const QSize written = QImageReader(output).size();
        // Narrower than 4032 pixels, the width taken as the photo's, so it was scaled.
        QVERIFY(written.width() < 4032);
        QCOMPARE(theOption->scaledPhotos.size(), 1);
        // The context records the size the photo was scaled to, and the file has that size.
        QCOMPARE(QSize(theOption->scaledPhotos.first().width, theOption->scaledPhotos.first().height), written);
        // The note names the photo, the new width × height and the limit.
        QVERIFY2(listed.contains(QStringLiteral("IMG_2682.heic \u2014 scaled to %1 \u00d7 %2 to fit 300 KB")
                                     .arg(written.width())
                                     .arg(written.height())),
                 qPrintable(listed));
        theOption->maxBytes = 0;
    }

    // The location box goes to the context and from there to the batch: a phone photo
    // with a GPS position comes out with its date taken but without its position.
    void locationChoiceReachesTheBatch()
    {
        theOption->removeLocation = false;
        OpenListPage({});
        QCOMPARE(page->Label_location->text(), QStringLiteral("Remove location"));
        // Starts unticked, from the context's false.
        QCOMPARE(page->Image_check_location->Tag(), 0);
        const QString photo = QFileInfo(kTestPhotos + QStringLiteral("immich/IMG_2682.heic")).absoluteFilePath();
        DropFiles(page->ListView1->viewport(), {photo});
        // The photo is also scaled to a longest side of 1024.
        page->ComboBox_longest->setCurrentIndex(page->ComboBox_longest->findData(1024));
        QTest::mouseClick(page->Image_check_location, Qt::LeftButton);
        QVERIFY(theOption->removeLocation);
        QCOMPARE(page->Image_check_location->PictureName(), QStringLiteral("check1"));
        QCOMPARE(RunBatch({}).converted, QStringLiteral("1"));
        const QJsonObject tags = ExifTool(Out("IMG_2682.jpg"));
        // The date taken equals the source's, both read by exiftool.
        QCOMPARE(tags.value("EXIF:DateTimeOriginal"), ExifTool(photo).value("EXIF:DateTimeOriginal"));
        QVERIFY(tags.contains("EXIF:DateTimeOriginal"));
        // No tag of any group may have GPS in its name.
        for (auto it = tags.begin(); it != tags.end(); ++it)
            QVERIFY2(!it.key().contains(QLatin1String("GPS")), qPrintable(it.key()));
        theOption->removeLocation = false;
        theOption->maxSide = 0;
    }

    // The Keep HDR box goes to the context and from there to the batch: an iPhone photo's
    // JPEG keeps its gain map (an MPF index of two images) unless the box is cleared.
    void hdrChoiceReachesTheBatch_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<int>("images"); // in the JPEG's MPF index; 0 for none
        // The pug photo's JPEG keeps a two-image MPF index while the box stays ticked; cleared,
        // the tag is absent.
        QTest::newRow("kept") << false << 2;
        QTest::newRow("cleared") << true << 0;
    }

    void hdrChoiceReachesTheBatch()
    {
        QFETCH(bool, clear);
        QFETCH(int, images);
        // Set ticked before the page is built, so the box starts with Tag 1.
        theOption->keepHdr = true;
        OpenListPage({});
        QCOMPARE(page->Label_hdr->text(), QStringLiteral("Keep HDR"));
        QCOMPARE(page->Image_check_hdr->Tag(), 1);
        const QString photo = QFileInfo(kTestPhotos + QStringLiteral("pillow_heif/pug.heic")).absoluteFilePath();
        DropFiles(page->ListView1->viewport(), {photo});
        page->ComboBox_longest->setCurrentIndex(page->ComboBox_longest->findData(1024));
        if (clear) {
            QTest::mouseClick(page->Image_check_hdr, Qt::LeftButton);
            QVERIFY(!theOption->keepHdr);
            QCOMPARE(page->Image_check_hdr->Tag(), 0);
        }
        QCOMPARE(RunBatch({}).converted, QStringLiteral("1"));
        const QJsonObject tags = ExifTool(Out("pug.jpg"));
        QVERIFY(!tags.isEmpty());
        // A missing tag reads as 0.
        QCOMPARE(tags.value("MPF:NumberOfImages").toInt(0), images);
        theOption->keepHdr = true;
        theOption->maxSide = 0;
    }

    // The name box is there only for one PDF; the page size only matters for PDFs. Both
    // reach the batch: one PDF under the name typed, its pages A4.
    void pdfChoicesReachTheBatch()
    {
        theOption->pageSize = 0;
        // One landscape and one portrait photo, in that name order.
        OpenListPage(Photos({{"a-wide.heic", Jpeg(QSize(400, 300))}, {"b-tall.heic", Jpeg(QSize(300, 400))}}));
        QCOMPARE(page->ComboBox_pageSize->itemText(0), QStringLiteral("Photo size"));
        QCOMPARE(page->ComboBox_pageSize->itemText(2), QStringLiteral("Letter"));
        QVERIFY(page->Edit_pdfName->isHidden());
        // The page size is off while a non-PDF format is chosen.
        QVERIFY(!page->ComboBox_pageSize->isEnabled());
        // A PDF for each photo enables the page size but still needs no name.
        page->ComboBox_format->setCurrentIndex(int(OutputFormat::PdfEach));
        QVERIFY(page->Edit_pdfName->isHidden());
        QVERIFY(page->ComboBox_pageSize->isEnabled());
        page->ComboBox_format->setCurrentIndex(int(OutputFormat::OnePdf));
        QVERIFY(page->Edit_pdfName->isVisible());
        QCOMPARE(page->Edit_pdfName->placeholderText(), QStringLiteral("PDF name"));
        // A4 chosen in the combo reaches the context.
        page->ComboBox_pageSize->setCurrentIndex(int(PageSize::A4));
        QCOMPARE(theOption->pageSize, int(PageSize::A4));
        // The name typed, without extension, names the PDF.
        QTest::keyClicks(page->Edit_pdfName, QStringLiteral("Both sides"));
        QCOMPARE(RunBatch({}).converted, QStringLiteral("2"));
        QCOMPARE(Entries(Out()), QStringList{"Both sides.pdf"});
        // A4 is 595 by 842 points; each page turns to fit its photo, the wide one landscape first.
        QCOMPARE(PdfReader::PageSizes(Out("Both sides.pdf")), (QList<QSizeF>{QSizeF(842, 595), QSizeF(595, 842)}));
        theOption->pageSize = 0;
    }

    // --- Presets ---

    void presetSetsItsControls_data()
    {
        // One row per preset in kPresets, named by PresetName.
        QTest::addColumn<Preset>("preset");
        for (const Preset preset : kPresets)
            QTest::newRow(qPrintable(PresetName(preset))) << preset;
    }

    // Choosing a preset sets every control it stands for to its value and leaves the ones
    // that mean nothing for its format, and where the outputs go, as they were.
    void presetSetsItsControls()
    {
        QFETCH(Preset, preset);
        // Every context field a preset may set starts away from the usual defaults, so a control
        // the preset leaves keeps a value that can be told apart.
        theOption->exif = false;
        theOption->removeLocation = true;
        theOption->toSrgb = true;
        theOption->maxBytes = 12345;
        theOption->pageSize = int(PageSize::Letter);
        theOption->quality = 42;
        theOption->maxSide = 1024;
        theOption->saveBeside = true;
        OpenListPage({});
        // The page opens on Custom, as init set it.
        QCOMPARE(page->ComboBox_preset->currentIndex(), int(Preset::Custom));
        QCOMPARE(page->Label_preset->text(), QStringLiteral("Preset"));
        QCOMPARE(page->ComboBox_preset->itemText(int(Preset::Share)), QStringLiteral("For sharing"));
        QCOMPARE(page->ComboBox_preset->itemText(int(Preset::Custom)), QStringLiteral("Custom"));
        // Counts format changes, which happen only when the preset's format is not JPEG, the
        // page's opening format.
        QSignalSpy formatChanged(page->ComboBox_format, &QComboBox::currentIndexChanged);

        page->ComboBox_preset->setCurrentIndex(int(preset));

        const ConvertSettings values = PresetSettings(preset);
        QCOMPARE(page->ComboBox_preset->currentIndex(), int(preset));
        QCOMPARE(theOption->preset, preset);
        QCOMPARE(page->ComboBox_format->currentIndex(), int(values.format));
        QCOMPARE(formatChanged.count(), values.format == OutputFormat::Jpeg ? 0 : 1);
        const bool png = values.format == OutputFormat::Png;
        // PNG has no quality, so a PNG preset leaves the 42.
        QCOMPARE(page->Edit_quality->text(), QString::number(png ? 42 : values.quality));
        QCOMPARE(theOption->quality, png ? 42 : values.quality);
        QCOMPARE(page->Image_check->Tag(), values.keepExif ? 1 : 0);
        QCOMPARE(theOption->exif, values.keepExif);
        QCOMPARE(page->Image_check_location->Tag(), values.removeLocation ? 1 : 0);
        QCOMPARE(theOption->removeLocation, values.removeLocation);
        QCOMPARE(theOption->toSrgb, values.toSrgb);
        QCOMPARE(page->ComboBox_colours->currentIndex(), values.toSrgb ? 1 : 0);
        QCOMPARE(page->ComboBox_longest->currentData().toInt(), values.maxSide);
        QCOMPARE(theOption->maxSide, values.maxSide);
        // Only JPEG and AVIF presets set the file limit; the others keep 12345.
        const bool sized = values.format == OutputFormat::Jpeg || values.format == OutputFormat::Avif;
        QCOMPARE(theOption->maxBytes, sized ? values.maxBytes : qint64(12345));
        QCOMPARE(page->Box_limit->Bytes(), theOption->maxBytes);
        // Only a PDF preset sets the paper; the others keep Letter, and the page size is enabled
        // only for PDF.
        const int paper = IsPdf(values.format) ? int(values.pageSize) : int(PageSize::Letter);
        QCOMPARE(page->ComboBox_pageSize->currentIndex(), paper);
        QCOMPARE(theOption->pageSize, paper);
        QCOMPARE(page->ComboBox_pageSize->isEnabled(), IsPdf(values.format));
        // Save beside each photo and the output folder stay as they were.
        QCOMPARE(page->Image_check_beside->Tag(), 1);
        QCOMPARE(page->Edit_folder->text(), Out());
        // The batch takes what the controls show.
        const ConvertSettings batch = theOption->BatchSettings();
        QCOMPARE(batch.removeLocation, values.removeLocation);
        QCOMPARE(batch.toSrgb, values.toSrgb);
        theOption->saveBeside = false;
    }

    void changedControlShowsCustom_data()
    {
        // Each row pairs a preset with a control that preset sets.
        QTest::addColumn<Preset>("preset");
        QTest::addColumn<QString>("control");
        QTest::newRow("share, quality") << Preset::Share << "quality";
        QTest::newRow("share, location") << Preset::Share << "location";
        QTest::newRow("share, longest side") << Preset::Share << "longest";
        QTest::newRow("share, format") << Preset::Share << "format";
        QTest::newRow("share, colours") << Preset::Share << "colours";
        QTest::newRow("share, largest file") << Preset::Share << "limit";
        QTest::newRow("smallest, largest file") << Preset::Smallest << "limit";
        QTest::newRow("best, colours") << Preset::Best << "colours";
        QTest::newRow("best, exif") << Preset::Best << "exif";
        QTest::newRow("best, quality") << Preset::Best << "quality";
        QTest::newRow("lossless, longest side") << Preset::Lossless << "longest";
        QTest::newRow("smallest, quality") << Preset::Smallest << "quality";
        QTest::newRow("print, page size") << Preset::Print << "pageSize";
        QTest::newRow("print, location") << Preset::Print << "location";
    }

    // A control changed after a preset shows Custom; put back, the preset shows again.
    void changedControlShowsCustom()
    {
        QFETCH(Preset, preset);
        QFETCH(QString, control);
        OpenListPage({});
        page->ComboBox_preset->setCurrentIndex(int(preset));
        QCOMPARE(page->ComboBox_preset->currentIndex(), int(preset));
        // Counts changes of the shown preset from here on.
        QSignalSpy shown(page->ComboBox_preset, &QComboBox::currentIndexChanged);
        const ConvertSettings values = PresetSettings(preset);
        // With away true the control leaves the preset's value; with false it goes back to it.
        const auto change = [&](bool away) {
            if (control == QLatin1String("quality")) {
                page->Edit_quality->selectAll();
                // One below the preset's quality, typed over the selected text.
                QTest::keyClicks(page->Edit_quality, QString::number(away ? values.quality - 1 : values.quality));
            } else if (control == QLatin1String("location")) {
                QTest::mouseClick(page->Image_check_location, Qt::LeftButton);
            } else if (control == QLatin1String("exif")) {
                QTest::mouseClick(page->Image_check, Qt::LeftButton);
            } else if (control == QLatin1String("longest")) {
                page->ComboBox_longest->setCurrentIndex(page->ComboBox_longest->findData(away ? 1280 : values.maxSide));
            } else if (control == QLatin1String("format")) {
                page->ComboBox_format->setCurrentIndex(int(away ? OutputFormat::Webp : values.format));
            } else if (control == QLatin1String("limit")) {
                page->Box_limit->setFocus();
                page->Box_limit->lineEdit()->selectAll();
                // The way back is the preset's own limit written in C-locale KB or MB, so the box
                // reads back the same byte count.
                QTest::keyClicks(page->Box_limit->lineEdit(),
                                 away ? QStringLiteral("300 KB")
                                      : SizeLimitBox::SizeText(values.maxBytes, "%1 KB", "%1 MB", QLocale::c()));
                QTest::keyClick(page->Box_limit->lineEdit(), Qt::Key_Return);
            } else if (control == QLatin1String("colours")) {
                // away picks the colours item opposite to the preset's; without it the preset's
                // own.
                page->ComboBox_colours->setCurrentIndex(away != values.toSrgb ? 1 : 0);
            } else if (control == QLatin1String("pageSize")) {
                page->ComboBox_pageSize->setCurrentIndex(int(away ? PageSize::Letter : values.pageSize));
            }
        };
        change(true);
        QCOMPARE(page->ComboBox_preset->currentIndex(), int(Preset::Custom));
        QCOMPARE(page->ComboBox_preset->currentText(), QStringLiteral("Custom"));
        QCOMPARE(theOption->preset, Preset::Custom);
        // At least one change of the shown preset was signalled.
        QVERIFY(shown.count() >= 1);
        change(false);
        // With the value back, the controls match the preset again and it is shown.
        QCOMPARE(page->ComboBox_preset->currentIndex(), int(preset));
        QCOMPARE(theOption->preset, preset);
    }

    // Custom chosen while the controls match a preset changes nothing: the preset stays shown.
    void customCannotDisagreeWithTheControls()
    {
        OpenListPage({});
        page->ComboBox_preset->setCurrentIndex(int(Preset::Best));
        // Custom is refused while the controls still equal Best's; quality stays at Best's 95.
        page->ComboBox_preset->setCurrentIndex(int(Preset::Custom));
        QCOMPARE(page->ComboBox_preset->currentIndex(), int(Preset::Best));
        QCOMPARE(page->Edit_quality->text(), QStringLiteral("95"));
    }

    void keptSettingsShowTheirPreset_data()
    {
        // Without a preset key the preset is inferred from the values; with one it holds only
        // while the values still match it, and an unknown name gives Custom. Format 1 is PNG and 2
        // one PDF.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<Preset>("shown");
        QTest::addColumn<int>("format");
        QTest::newRow("older file with sharing's values")
            << QByteArray("[convert]\nquality=85\nmaxSide=2048\nmaxBytes=2097152\nremoveLocation=true\n"
                          "colours=srgb\n")
            << Preset::Share << int(OutputFormat::Jpeg);
        QTest::newRow("older file at quality 95")
            << QByteArray("[convert]\nquality=95\n") << Preset::Best << int(OutputFormat::Jpeg);
        QTest::newRow("older file with png")
            << QByteArray("[convert]\nquality=80\nformat=1\n") << Preset::Lossless << int(OutputFormat::Png);
        QTest::newRow("older file, other values")
            << QByteArray("[convert]\nquality=80\n") << Preset::Custom << int(OutputFormat::Jpeg);
        QTest::newRow("print kept") << QByteArray("[convert]\nquality=90\npageSize=1\nformat=2\npreset=print\n")
                                    << Preset::Print << int(OutputFormat::OnePdf);
        QTest::newRow("print kept, but letter paper since")
            << QByteArray("[convert]\nquality=90\npageSize=2\npreset=print\n") << Preset::Custom
            << int(OutputFormat::Jpeg);
        QTest::newRow("share kept, but quality changed since")
            << QByteArray("[convert]\nquality=70\nmaxSide=2048\nmaxBytes=2097152\nremoveLocation=true\n"
                          "colours=srgb\npreset=share\n")
            << Preset::Custom << int(OutputFormat::Jpeg);
        QTest::newRow("unknown preset name")
            << QByteArray("[convert]\nquality=80\npreset=web\n") << Preset::Custom << int(OutputFormat::Jpeg);
    }

    // The settings file read at start shows on the page as the preset its values match.
    void keptSettingsShowTheirPreset()
    {
        QFETCH(QByteArray, stored);
        // Replaces the settings file with the row's lines before the context reads them.
        QFile file(theOption->iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(stored);
        file.close();
        theOption->LoadSettings();
        OpenListPage({});
        // QTEST compares with the row's column of that name.
        QTEST(Preset(page->ComboBox_preset->currentIndex()), "shown");
        QTEST(page->ComboBox_format->currentIndex(), "format");
        QTEST(theOption->preset, "shown");
        // Removed so later cases do not read these settings.
        QVERIFY(QFile::remove(theOption->iniPath));
    }

    // The add button's drop-down offers photos and folders in the page's language.
    void addMenuOffersPhotosAndFolders()
    {
        OpenListPage({});
        // The menu holds exactly two actions.
        QCOMPARE(page->Menu_add->actions().size(), 2);
        QCOMPARE(page->Action_addPhotos->text(), QStringLiteral("Add photos..."));
        QCOMPARE(page->Action_addFolder->text(), QStringLiteral("Add folder..."));
        // The add button's picture opens the same menu as its label.
        QTest::mouseClick(page->Image_add, Qt::LeftButton);
        QTRY_VERIFY(page->Menu_add->isVisible());
        page->Menu_add->hide();
    }

    void stopQuestion_data()
    {
        // Yes after two photos leaves two outputs; no lets all five convert.
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("converted");
        QTest::addColumn<int>("outputs");
        QTest::newRow("yes after two of five") << true << "2" << 2;
        QTest::newRow("no") << false << "5" << 5;
    }
    void stopQuestion()
    {
        QFETCH(bool, yes);
        QFETCH(QString, converted);
        QFETCH(int, outputs);
        OpenListPage(Photos({{"1.heic", smallPhoto},
                             {"2.heic", smallPhoto},
                             {"3.heic", smallPhoto},
                             {"4.heic", smallPhoto},
                             {"5.heic", smallPhoto}}));
        // Holds the worker when it reaches 2.heic, until Open is called.
        PhotoGate gate(In("2.heic"));
        bool asked = false;
        const FinishCounts counts = RunBatch([&](TForm_batch_convert_progress *dialog) {
            // Stop is pressed while the second photo converts; the worker finishes it and
            // then waits while the question shows.
            QTRY_COMPARE_WITH_TIMEOUT(dialog->Label_info->text(), QStringLiteral("1/5"), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);
            // Held on the second photo, the counter still shows one done.
            QCOMPARE(dialog->Label_info->text(), QStringLiteral("1/5"));
            AnswerWhen<TForm_convert_stop> question([&](TForm_convert_stop *stop) {
                asked = true;
                QCOMPARE(stop->parentWidget(), dialog);
                // Released while the question shows, so the second photo finishes under it.
                gate.Open();
                QTRY_COMPARE_WITH_TIMEOUT(dialog->Label_info->text(), QStringLiteral("2/5"), 60000);
                QTest::qWait(100); // ten rounds of the worker, which must not take the next photo
                QCOMPARE(dialog->Label_info->text(), QStringLiteral("2/5")); // paused
                // The worker has reached the first two photos and no more.
                QCOMPARE(gate.Reached(), QStringList({In("1.heic"), In("2.heic")}));
                QTest::mouseClick(yes ? stop->Label_ok : stop->Label_no, Qt::LeftButton);
            });
            // Label_ok on the progress dialog asks the stop question; its handler runs inside this
            // click.
            QTest::mouseClick(dialog->Label_ok, Qt::LeftButton);
            // After no the batch goes on, so the finish dialog comes only once the progress dialog
            // hides.
            if (!yes)
                QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 60000);
        });
        QVERIFY(asked);
        QCOMPARE(counts.total, QStringLiteral("5"));
        QCOMPARE(counts.converted, converted);
        QCOMPARE(counts.failed, QStringLiteral("0"));
        // A stop says so, with the photos it left; a batch that went on to its end does not.
        QCOMPARE(counts.ending, yes ? Ending::Stopped : Ending::AllConverted);
        // A stop after two of five leaves 3; a run to the end shows no such line.
        QCOMPARE(counts.notConverted, yes ? QStringLiteral("3") : QString());
        QCOMPARE(Entries(Out()).size(), outputs);
    }

    // Names in natural order from the start; a click on a title sorts by that column, a
    // second click the other way round; the batch goes in the list's order.
    void listSortsByItsTitles_data()
    {
        QTest::addColumn<QList<int>>("clicks"); // columns clicked, in turn
        QTest::addColumn<QStringList>("order");
        // Sizes are 1000, 4000, 2000 and 3000 bytes for IMG_10, IMG_2, b/IMG_3 and img_1, so
        // ascending size gives IMG_10, b/IMG_3, img_1, IMG_2. Names sort naturally, ignoring case
        // and folder, and as the list starts sorted by name a first click on that title reverses
        // it. By folder puts in/ before in/b, names natural within each.
        QTest::newRow("natural order at first") << QList<int>() << QStringList{"img_1", "IMG_2", "b/IMG_3", "IMG_10"};
        QTest::newRow("by size") << QList<int>{BatchFileModel::SizeColumn}
                                 << QStringList{"IMG_10", "b/IMG_3", "img_1", "IMG_2"};
        QTest::newRow("by size, reversed") << QList<int>{BatchFileModel::SizeColumn, BatchFileModel::SizeColumn}
                                           << QStringList{"IMG_2", "img_1", "b/IMG_3", "IMG_10"};
        QTest::newRow("by name, reversed")
            << QList<int>{BatchFileModel::NameColumn} << QStringList{"IMG_10", "b/IMG_3", "IMG_2", "img_1"};
        QTest::newRow("by folder") << QList<int>{BatchFileModel::PathColumn}
                                   << QStringList{"img_1", "IMG_2", "IMG_10", "b/IMG_3"};
        QTest::newRow("by folder, reversed") << QList<int>{BatchFileModel::PathColumn, BatchFileModel::PathColumn}
                                             << QStringList{"b/IMG_3", "IMG_10", "IMG_2", "img_1"};
        // After sorting by size, a click on the check column leaves the size order.
        QTest::newRow("the check column sorts nothing")
            << QList<int>{BatchFileModel::SizeColumn, BatchFileModel::CheckColumn}
            << QStringList{"IMG_10", "b/IMG_3", "img_1", "IMG_2"};
    }
    void listSortsByItsTitles()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, order);
        QVERIFY(QDir(work->path()).mkpath("in/b"));
        // Listed as a folder listing by character codes would give them.
        OpenListPage(Photos({{"IMG_10.heic", QByteArray(1000, 'a')},
                             {"IMG_2.heic", QByteArray(4000, 'b')},
                             {"b/IMG_3.heic", QByteArray(2000, 'c')},
                             {"img_1.heic", QByteArray(3000, 'd')}}));
        QHeaderView *header = page->ListView1->header();
        for (const int column : clicks) {
            // A point inside the section, 5 pixels from its right edge.
            const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) - 5,
                                header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
        }
        QStringList listed;
        // Each path relative to in/ without its .heic, to match the rows' names.
        for (const QString &path : ListedPaths())
            listed << QDir(In(QString())).relativeFilePath(path).remove(QStringLiteral(".heic"));
        QCOMPARE(listed, order);
        // The batch, and so the one PDF's pages, follow the list.
        page->ComboBox_format->setCurrentIndex(2);
        // One PDF (index 2) is chosen above, so the queue read while the progress dialog shows
        // must equal the list.
        QStringList queued;
        RunBatchWith([&](TForm_batch_convert_progress *) { queued = theOption->fileList; }, nullptr);
        QCOMPARE(queued, ListedPaths());
    }

    // A click on the date title sorts by when the photos were taken, from their EXIF; a
    // photo without a date comes last either way.
    void listSortsByDateTaken_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("order");
        // One click sorts oldest first, a second newest first; example has no date and stays last
        // both times.
        QTest::newRow("oldest first") << 1 << QStringList{"arrow", "IMG_7702_small", "pug", "example"};
        QTest::newRow("newest first") << 2 << QStringList{"pug", "IMG_7702_small", "arrow", "example"};
    }
    void listSortsByDateTaken()
    {
        QFETCH(int, clicks);
        QFETCH(QStringList, order);
        const QString photos = QStringLiteral("../shared/testdata/heic/");
        // The photos are read relative to the working folder.
        if (!QFileInfo(photos).isDir())
            QFAIL("the test photos are missing");
        // Taken 2023-02-21, 2018-07-31, none, 2019-01-21.
        OpenListPage({QFileInfo(photos + "pillow_heif/pug.heic").absoluteFilePath(),
                      QFileInfo(photos + "pillow_heif/arrow.heic").absoluteFilePath(),
                      QFileInfo(photos + "libheif/example.heic").absoluteFilePath(),
                      QFileInfo(photos + "oiio/IMG_7702_small.heic").absoluteFilePath()});
        QHeaderView *header = page->ListView1->header();
        // The date column is shown.
        QVERIFY(!header->isSectionHidden(BatchFileModel::DateColumn));
        for (int click = 0; click < clicks; ++click) {
            // The centre of the date title.
            const QPoint centre(header->sectionViewportPosition(BatchFileModel::DateColumn)
                                    + header->sectionSize(BatchFileModel::DateColumn) / 2,
                                header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
        }
        QStringList listed;
        for (const QString &path : ListedPaths())
            listed << QFileInfo(path).completeBaseName();
        QCOMPARE(listed, order);
        QCOMPARE(header->sortIndicatorSection(), int(BatchFileModel::DateColumn));
        // The date shows in its column, in the language's way of writing it.
        const int pug = int(listed.indexOf(QStringLiteral("pug")));
        // pug's date in US English short format, as language 0 set by init writes it.
        QCOMPARE(page->ListModel->index(pug, BatchFileModel::DateColumn).data().toString(),
                 QLocale(QLocale::English, QLocale::UnitedStates)
                     .toString(QDateTime(QDate(2023, 2, 21), QTime(14, 33, 8)), QLocale::ShortFormat));
        // example has no date, so its cell is empty.
        QCOMPARE(page->ListModel->index(int(listed.indexOf(QStringLiteral("example"))), BatchFileModel::DateColumn)
                     .data()
                     .toString(),
                 QString());
    }

    // Alt with an arrow moves the current row; the list then keeps the user's order, its
    // titles showing no sorting.
    void altArrowsMoveRows()
    {
        OpenListPage(Photos({{"IMG_1.heic", smallPhoto}, {"IMG_2.heic", smallPhoto}, {"IMG_3.heic", smallPhoto}}));
        QTreeView *view = page->ListView1;
        view->setFocus();
        view->setCurrentIndex(page->ListModel->index(0, BatchFileModel::NameColumn));
        // Row 0 moves down twice and ends at the foot.
        QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
        QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(ListedPaths(), QStringList({In("IMG_2.heic"), In("IMG_3.heic"), In("IMG_1.heic")}));
        // The current index follows the moved row.
        QCOMPARE(view->currentIndex().row(), 2);
        QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier); // at the foot already
        // Alt+Down at the foot changes nothing; Alt+Up then moves the row back above IMG_3.
        QTest::keyClick(view, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(ListedPaths(), QStringList({In("IMG_2.heic"), In("IMG_1.heic"), In("IMG_3.heic")}));
        // Moving a row drops any sorting: neither the model nor the header has a sort column.
        QCOMPARE(page->ListModel->SortColumn(), -1);
        QCOMPARE(view->header()->sortIndicatorSection(), -1);
        // Photos added later go to the end, the user's order kept.
        DropFiles(page->ListView1->viewport(), Photos({{"IMG_0.heic", smallPhoto}}));
        // IMG_0 would sort first by name, yet it goes to the end.
        QCOMPARE(ListedPaths(), QStringList({In("IMG_2.heic"), In("IMG_1.heic"), In("IMG_3.heic"), In("IMG_0.heic")}));
    }

    // A control that does nothing in the current state takes no clicks and looks it.
    void controlsThatDoNothingAreDisabled_data()
    {
        // Saving beside each photo makes the folder controls do nothing; PNG makes the quality
        // controls do nothing.
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("format");
        QTest::newRow("jpeg into a folder") << false << 0;
        QTest::newRow("png into a folder") << false << 1;
        QTest::newRow("webp beside each photo") << true << 4;
        QTest::newRow("png beside each photo") << true << 1;
    }
    void controlsThatDoNothingAreDisabled()
    {
        QFETCH(bool, beside);
        QFETCH(int, format);
        OpenListPage(Photos({{"a.heic", smallPhoto}}));
        if (beside)
            QTest::mouseClick(page->Image_check_beside, Qt::LeftButton);
        page->ComboBox_format->setCurrentIndex(format);
        // 1 when enabled and not faded, 0 when disabled and faded, -1 when the two disagree, so a
        // disabled control that still looks usable fails.
        const auto usable = [](QWidget *widget) {
            const auto *fade = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
            // No opacity effect, or one at full opacity, looks usable.
            const bool looksUsable = fade == nullptr || fade->opacity() == 1.0;
            return widget->isEnabled() && looksUsable ? 1 : (!widget->isEnabled() && !looksUsable ? 0 : -1);
        };
        for (QWidget *widget :
             std::initializer_list<QWidget *>{page->Edit_folder, page->Image_selectfolder, page->Image_openfolder,
                                              page->Label_openfolder, page->Image_check_tree, page->Label_tree})
            QCOMPARE(usable(widget), beside ? 0 : 1);
        for (QWidget *widget : std::initializer_list<QWidget *>{page->Edit_quality, page->Image_up, page->Image_down})
            QCOMPARE(usable(widget), format == 1 ? 0 : 1);
        // A click on a faded control does nothing.
        const QString quality = page->Edit_quality->text();
        // The up button changes the quality only while usable.
        QTest::mouseClick(page->Image_up, Qt::LeftButton);
        QCOMPARE(page->Edit_quality->text() == quality, format == 1);
        // Back to a format with a quality, or from beside: usable again.
        page->ComboBox_format->setCurrentIndex(0);
        // With JPEG chosen again, beside is unticked if it was ticked.
        if (beside)
            QTest::mouseClick(page->Image_check_beside, Qt::LeftButton);
        for (QWidget *widget :
             std::initializer_list<QWidget *>{page->Edit_quality, page->Edit_folder, page->Image_check_tree})
            QCOMPARE(usable(widget), 1);
    }

    // A batch with a damaged photo and a stop: the new button brings back exactly the
    // photos it left, each with why, and a second run converts those that can be.
    void tryAgainListsWhatTheBatchLeft()
    {
        QVERIFY(QDir(work->path()).mkpath("in/day1"));
        // IMG_2 holds text, not a photo, so it fails; the rest are small JPEGs.
        const QStringList photos = Photos({{"day1/IMG_1.heic", smallPhoto},
                                           {"day1/IMG_2.heic", QByteArray("not a photo")},
                                           {"day1/IMG_3.heic", smallPhoto},
                                           {"day1/IMG_4.heic", smallPhoto},
                                           {"day1/IMG_5.heic", smallPhoto}});
        // Each photo is recorded as added with day1, so reports name it from day1/ on.
        for (const QString &photo : photos)
            theOption->addedFrom.insert(photo, In("day1"));
        OpenListPage(photos);
        // Optional, so the gate can be released with reset() before the second run.
        std::optional<PhotoGate> gate(In("day1/IMG_3.heic"));
        QString failedList;
        bool offered = false;
        RunBatchWith(
            [&](TForm_batch_convert_progress *dialog) {
                // Waits until the worker is held at IMG_3, after IMG_1 converted and IMG_2 failed.
                QTRY_VERIFY_WITH_TIMEOUT(gate->Holding(), 60000);
                AnswerWhen<TForm_convert_stop> question([&](TForm_convert_stop *stop) {
                    // IMG_3 is let go and the stop confirmed; the worker finishes IMG_3 and leaves
                    // IMG_4 and IMG_5.
                    gate->Open();
                    QTest::mouseClick(stop->Label_ok, Qt::LeftButton);
                });
                QTest::mouseClick(dialog->Label_ok, Qt::LeftButton);
            },
            [&](TForm_batch_convert_progress_finish *finish) {
                // Try again is offered, since photos failed or were left.
                offered = finish->Image_tryagain->isVisible();
                failedList = finish->Memo_failed->toPlainText();
                // Try again instead of Close returns to the list holding only those photos.
                QTest::mouseClick(finish->Label_tryagain, Qt::LeftButton);
            });
        gate.reset();
        QVERIFY(offered);
        // Only the failure is listed, named from day1/ on; the photos a stop left are not.
        QCOMPARE(failedList, QString::fromUtf8("day1/IMG_2.heic \u2014 the photo is damaged or not a HEIF photo"));
        // Still on the list page, holding the failed photo and the two a stop left.
        QCOMPARE(ListedPaths(), QStringList({In("day1/IMG_2.heic"), In("day1/IMG_4.heic"), In("day1/IMG_5.heic")}));
        // The status column now shows each row's reason.
        QVERIFY(!page->ListView1->isColumnHidden(BatchFileModel::StatusColumn));
        // The reasons are in sight without scrolling sideways.
        const QRect reason = page->ListView1->visualRect(page->ListModel->index(0, BatchFileModel::StatusColumn));
        QVERIFY(reason.left() >= 0 && reason.right() < page->ListView1->viewport()->width());
        QCOMPARE(page->ListModel->index(0, BatchFileModel::StatusColumn).data().toString(),
                 QStringLiteral("the photo is damaged or not a HEIF photo"));
        QCOMPARE(page->ListModel->index(1, BatchFileModel::StatusColumn).data().toString(),
                 QStringLiteral("not converted: the batch was stopped first"));
        // Only the start of the line is compared, as it goes on with the size.
        QCOMPARE(page->Label_sum->text().left(16), QStringLiteral("Total: 3 file(s)"));
        // IMG_3 was finished before the stop took effect.
        QCOMPARE(Entries(Out()), QStringList({"IMG_1.jpg", "IMG_3.jpg"}));

        // IMG_2 fails again and IMG_4 and IMG_5 convert.
        const FinishCounts again = RunBatch(nullptr);
        QCOMPARE(again.total, QStringLiteral("3"));
        QCOMPARE(again.converted, QStringLiteral("2"));
        QCOMPARE(again.failed, QStringLiteral("1"));
        QCOMPARE(Entries(Out()), QStringList({"IMG_1.jpg", "IMG_3.jpg", "IMG_4.jpg", "IMG_5.jpg"}));
    }

    void crossAndEscapeAskAsStopDoes_data()
    {
        // The cross and Escape ask the same question as Stop, for separate JPEGs and for one PDF.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("cross, jpeg") << "cross" << 0 << QStringList({"1.jpg", "2.jpg"});
        QTest::newRow("escape, jpeg") << "escape" << 0 << QStringList({"1.jpg", "2.jpg"});
        // The stopped worker still writes the document with the pages it has.
        QTest::newRow("cross, one pdf") << "cross" << 2 << QStringList({"1.pdf"});
        QTest::newRow("escape, one pdf") << "escape" << 2 << QStringList({"1.pdf"});
    }
    void crossAndEscapeAskAsStopDoes()
    {
        QFETCH(QString, how);
        QFETCH(int, format);
        QFETCH(QStringList, outputs);
        OpenListPage(Photos({{"1.heic", smallPhoto}, {"2.heic", smallPhoto}, {"3.heic", smallPhoto}}));
        page->ComboBox_format->setCurrentIndex(format);
        // Holds the worker at 2.heic.
        PhotoGate gate(In("2.heic"));
        bool asked = false;
        bool runningWhileAsked = false;
        bool closedAfterYes = false;
        int ticksWhileStopping = 0;
        int paintsWhileStopping = 0;
        bool busyCursorShown = false;
        const FinishCounts counts = RunBatch([&](TForm_batch_convert_progress *dialog) {
            QTRY_COMPARE_WITH_TIMEOUT(dialog->Label_info->text(), QStringLiteral("1/3"), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);
            QCOMPARE(dialog->Label_info->text(), QStringLiteral("1/3"));
            // A worker is running at this point.
            QVERIFY(dialog->Worker() != nullptr);
            // The user interface goes on (timers, painting) while the dialog waits for the
            // worker to finish its photo, which it may do only after a few ticks and a paint.
            PaintCounter painted;
            dialog->installEventFilter(&painted);
            QTimer ticker;
            // Every 10 ms it counts a tick, notes whether the busy cursor is set and reads the
            // paint count; after three ticks with a paint, or 500 ticks, it releases the worker,
            // otherwise it asks for a repaint. Ticks and paints happen only if the wait for the
            // worker keeps the event loop running.
            connect(&ticker, &QTimer::timeout, dialog, [&] {
                ++ticksWhileStopping;
                const QCursor *cursor = QApplication::overrideCursor();
                busyCursorShown |= cursor != nullptr && cursor->shape() == Qt::BusyCursor;
                paintsWhileStopping = painted.paints;
                if (ticksWhileStopping >= 3 && (paintsWhileStopping > 0 || ticksWhileStopping >= 500))
                    gate.Open();
                else
                    dialog->update();
            });
            AnswerWhen<TForm_convert_stop> question([&](TForm_convert_stop *stop) {
                asked = true;
                // Asked while the dialog shows and its worker still exists.
                runningWhileAsked = dialog->isVisible() && dialog->Worker() != nullptr;
                // Ticking starts before Yes, so every tick falls in the wait that follows it.
                ticker.start(10);
                QTest::mouseClick(stop->Label_ok, Qt::LeftButton);
            });
            // The dialog's cross or the Escape key, each in place of Stop.
            if (how == QLatin1String("cross"))
                QTest::mouseClick(dialog->Image_close, Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(question.Answered());
            ticker.stop();
            dialog->removeEventFilter(&painted);
            // After Yes the dialog is hidden and holds no worker.
            closedAfterYes = !dialog->isVisible() && dialog->Worker() == nullptr;
        });
        QVERIFY(asked);
        QVERIFY(runningWhileAsked);
        QVERIFY(closedAfterYes);
        QVERIFY(ticksWhileStopping >= 3);
        QVERIFY(paintsWhileStopping > 0);
        QVERIFY(busyCursorShown);
        // The busy cursor was removed again.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // The photo being converted was finished and counted; the last was not started.
        QCOMPARE(counts.total, QStringLiteral("3"));
        QCOMPARE(counts.converted, QStringLiteral("2"));
        QCOMPARE(counts.failed, QStringLiteral("0"));
        QCOMPARE(Entries(Out()), outputs);
        // One PDF holds the two pages converted before the stop, as qpdf counts them.
        if (format == 2)
            QCOMPARE(Run(QStringLiteral("qpdf"), {"--show-npages", Out("1.pdf")}).trimmed(), QByteArray("2"));
        // The photo not started stays in the context's list.
        QCOMPARE(theOption->fileList, QStringList({In("3.heic")}));
    }

    // The last photo is reported while the question is open: the worker is stopped at
    // once, and the dialog closes when the question has been answered, even with no.
    void lastPhotoReportedDuringTheQuestion()
    {
        OpenListPage(Photos({{"1.heic", smallPhoto}, {"2.heic", smallPhoto}}));
        // Holds the worker at the last photo.
        PhotoGate gate(In("2.heic"));
        bool workerGoneWhileAsking = false;
        bool stillShownWhileAsking = false;
        const FinishCounts counts = RunBatch([&](TForm_batch_convert_progress *dialog) {
            QTRY_COMPARE_WITH_TIMEOUT(dialog->Label_info->text(), QStringLiteral("1/2"), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);
            AnswerWhen<TForm_convert_stop> question([&](TForm_convert_stop *stop) {
                // Released while the question shows; the last photo completes and the counter
                // reaches 2/2.
                gate.Open();
                QTRY_COMPARE_WITH_TIMEOUT(dialog->Label_info->text(), QStringLiteral("2/2"), 60000);
                // With every photo done the worker is gone though no answer has been given.
                workerGoneWhileAsking = dialog->Worker() == nullptr;
                stillShownWhileAsking = dialog->isVisible() && stop->isVisible();
                // No, yet the dialog closes since nothing is left to convert.
                QTest::mouseClick(stop->Image_NO, Qt::LeftButton);
            });
            QTest::mouseClick(dialog->Image_stop, Qt::LeftButton);
            QVERIFY(question.Answered());
            QVERIFY(!dialog->isVisible());
        });
        QVERIFY(workerGoneWhileAsking);
        QVERIFY(stillShownWhileAsking);
        QCOMPARE(counts.total, QStringLiteral("2"));
        QCOMPARE(counts.converted, QStringLiteral("2"));
    }

    void openFolder_data()
    {
        // Only an existing folder is opened; an empty or missing one gets the select-folder
        // notice.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("opened");
        QTest::newRow("existing") << "out" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("gone") << "gone" << false;
    }
    void openFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, opened);
        theOption->outputDir = folder.isEmpty() ? QString() : work->filePath(folder);
        OpenListPage({});
        // Catches the file: URL instead of opening a file manager.
        UrlRecorder urls;
        bool noticeShown = false;
        AnswerWhen<TForm_Dlg_select_output_folder> notice([&](TForm_Dlg_select_output_folder *dialog) {
            noticeShown = true;
            QTest::mouseClick(dialog->Image_OK, Qt::LeftButton);
        });
        QTest::mouseClick(page->Label_openfolder, Qt::LeftButton);
        QCOMPARE(noticeShown, !opened);
        // The URL is the out folder as a local-file URL.
        QCOMPARE(urls.urls, opened ? QList<QUrl>({QUrl::fromLocalFile(work->filePath("out"))}) : QList<QUrl>());
    }

    // With nothing to show a folder (no file manager, or none this platform can start),
    // the open-folder button says so and names the folder, instead of doing nothing.
    void openFolderWithoutAFileManager()
    {
        // No file: handler is set, so the request goes to the platform; the case expects the
        // notice to appear.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        theOption->outputDir = Out();
        OpenListPage({});
        QString named;
        AnswerWhen<TForm_Dlg_open_folder> notice([&](TForm_Dlg_open_folder *dialog) {
            // The folder is named in the path label's tooltip.
            named = dialog->Label_path->toolTip();
            QTest::mouseClick(dialog->Image_OK, Qt::LeftButton);
        });
        QTest::mouseClick(page->Label_openfolder, Qt::LeftButton);
        QVERIFY(notice.Answered());
        QCOMPARE(named, Out());
    }

    void oneFileBatchFailing()
    {
        // 5000 x bytes, no photo.
        OpenListPage(Photos({{"broken.heic", QByteArray(5000, 'x')}}));
        QString counter;
        const FinishCounts counts = RunBatch([&](TForm_batch_convert_progress *dialog) {
            // The counter is read after the dialog hides, so it holds its final value.
            QVERIFY(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 60000));
            counter = dialog->Label_info->text();
        });
        QCOMPARE(counter, QStringLiteral("1/1"));
        QCOMPARE(counts.total, QStringLiteral("1"));
        QCOMPARE(counts.converted, QStringLiteral("0"));
        QCOMPARE(counts.failed, QStringLiteral("1"));
        // Nothing converted gives the NoneConverted ending.
        QCOMPARE(counts.ending, Ending::NoneConverted);
    }

    // --- The progress dialog ---

    // The photo being converted is named, the worker taking them from the front of the
    // list; the time left shows once a few photos have set the pace, until the last.
    void progressNamesThePhotoAndTheTimeLeft()
    {
        // Five queued names and their total, set before the dialog reads them.
        theOption->fileList = {"/p/first.heic", "/p/second.HEIC", "/p/third.heic", "/p/fourth.heic", "/p/fifth.heic"};
        theOption->totalCount = 5;
        TForm_batch_convert_progress dialog(nullptr, BatchOrder{});
        dialog.Timer1->stop(); // the reports are posted here, as the worker would
        // Cleared after construction: the dialog keeps the names it took.
        theOption->fileList.clear();
        // Before any report the first name shows, with no time.
        QCOMPARE(dialog.Label_photo->text(), QStringLiteral("first.heic"));
        QVERIFY(dialog.Label_time->text().isEmpty());
        // Name expected after each report: the next one, then empty after the last.
        const QStringList names = {"second.HEIC", "third.heic", "fourth.heic", "fifth.heic", ""};
        for (int reported = 1; reported <= 5; ++reported) {
            // One success report, sent straight to the dialog.
            BatchFileDoneEvent report(true);
            QCoreApplication::sendEvent(&dialog, &report);
            QCOMPARE(dialog.Label_info->text(), QStringLiteral("%1/5").arg(reported));
            QCOMPARE(dialog.Label_photo->text(), names[reported - 1]);
            // Time left appears from the third report and goes at the fifth, the last.
            QCOMPARE(dialog.Label_time->text().isEmpty(), reported < 3 || reported == 5);
        }
    }

    // The stop question's title starts where the other dialogs' titles do.
    void stopQuestionTitleAligned()
    {
        TForm_convert_stop stop(nullptr);
        TForm_Dlg_check_files notice(nullptr);
        // Both title labels start at the same x.
        QCOMPARE(stop.Label_caption->x(), notice.Label_caption->x());
    }

    void timeLeftText_data()
    {
        // Time left is elapsed / done × (total − done), rounded up to whole seconds, as m:ss or
        // from an hour h:mm:ss: 1000 ms × 3999 photos is 3999 s, 1:06:39; 1 ms × 1 rounds up to
        // 0:01; 3000 / 3 × 2 is 0:02.
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("a second a photo, two to go") << qint64(3000) << 3 << 5 << "0:02";
        QTest::newRow("ten minutes left") << qint64(600000) << 1 << 2 << "10:00";
        QTest::newRow("over an hour") << qint64(1000) << 1 << 4000 << "1:06:39";
        QTest::newRow("a moment rounds up to a second") << qint64(1) << 1 << 2 << "0:01";
        QTest::newRow("nothing left") << qint64(5000) << 4 << 4 << "0:00";
    }
    void timeLeftText()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(TForm_batch_convert_progress::TimeLeftText(elapsedMs, done, total), text);
    }

    // --- The finish dialog's report ---

    // Each way a conversion can end has its heading, picture and colour; a stop adds the
    // photos it left, and any failure lists the photos with their reasons.
    void finishReport_data()
    {
        // Each row gives the context's counts and failures, and the ending, caption, heading,
        // picture, colour and report lines expected.
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("notConverted");
        QTest::addColumn<QList<FailedPhoto>>("failedPhotos");
        QTest::addColumn<QString>("addedFolder"); // the folder the failed photos were added with, if any
        QTest::addColumn<int>("ending");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QStringList>("lines");

        // One photo failed as damaged, its path held as encoded bytes.
        const QList<FailedPhoto> damaged = {{QFile::encodeName(QStringLiteral("/photos/trip/broken.heic")),
                                             PhotoOutcome::Failed(FailureReason::PhotoDamaged)}};
        QTest::newRow("all converted") << 20 << 20 << 0 << 0 << QList<FailedPhoto>() << "" << int(Ending::AllConverted)
                                       << "Conversion finished"
                                       << "All done!"
                                       << "finish_done" << clSkinGreen << QStringList();
        // Added by itself: named by its whole path.
        QTest::newRow("one of twenty failed")
            << 20 << 19 << 1 << 0 << damaged << "" << int(Ending::SomeFailed) << "Conversion finished"
            << "Some photos failed"
            << "finish_some" << clSkinAmber
            << QStringList(
                   {QString::fromUtf8("/photos/trip/broken.heic \u2014 the photo is damaged or not a HEIF photo")});
        // Added with its folder: named from that folder's name on.
        QTest::newRow("one failed, added with its folder")
            << 20 << 19 << 1 << 0 << damaged << "/photos/trip" << int(Ending::SomeFailed) << "Conversion finished"
            << "Some photos failed"
            << "finish_some" << clSkinAmber
            << QStringList({QString::fromUtf8("trip/broken.heic \u2014 the photo is damaged or not a HEIF photo")});
        QTest::newRow("stopped after four")
            << 20 << 4 << 0 << 16 << QList<FailedPhoto>() << "" << int(Ending::Stopped) << "Conversion stopped"
            << "Conversion stopped"
            << "finish_stopped" << clSkinGrey << QStringList();
        QTest::newRow("stopped with a failure")
            << 20 << 3 << 1 << 16 << damaged << "/photos" << int(Ending::Stopped) << "Conversion stopped"
            << "Conversion stopped"
            << "finish_stopped" << clSkinGrey
            << QStringList(
                   {QString::fromUtf8("photos/trip/broken.heic \u2014 the photo is damaged or not a HEIF photo")});
        // Write errors carry errno: ENOSPC reads as a full folder and EACCES as no permission.
        QTest::newRow("none of two converted, disk full")
            << 2 << 0 << 2 << 0
            << QList<FailedPhoto>(
                   {{"/p/a.heic", PhotoOutcome::WriteFailed(ENOSPC)}, {"/p/b.HEIC", PhotoOutcome::WriteFailed(EACCES)}})
            << "" << int(Ending::NoneConverted) << "Conversion finished"
            << "No photos converted"
            << "finish_none" << clSkinRed
            << QStringList({QString::fromUtf8("/p/a.heic \u2014 the output folder is full"),
                            QString::fromUtf8("/p/b.HEIC \u2014 no permission to write in the output folder")});
        // The reasons that stand for any other error carry the system's own words for it.
        QTest::newRow("other read error")
            << 1 << 0 << 1 << 0 << QList<FailedPhoto>({{"/p/c.heic", PhotoOutcome::ReadFailed(EIO)}}) << ""
            << int(Ending::NoneConverted) << "Conversion finished"
            << "No photos converted"
            << "finish_none" << clSkinRed
            << QStringList({QString::fromUtf8("/p/c.heic \u2014 the photo could not be read (%1)")
                                .arg(QString::fromLocal8Bit(std::strerror(EIO)))});
        // A worker ended before it could count the photos left still shows the stop.
        QTest::newRow("stop not counted by the worker")
            << 5 << 2 << 0 << 0 << QList<FailedPhoto>() << "" << int(Ending::Stopped) << "Conversion stopped"
            << "Conversion stopped"
            << "finish_stopped" << clSkinGrey << QStringList();
        // Nothing converted before the stop still ends as Stopped, not NoneConverted.
        QTest::newRow("stopped before the first")
            << 5 << 0 << 0 << 5 << QList<FailedPhoto>() << "" << int(Ending::Stopped) << "Conversion stopped"
            << "Conversion stopped"
            << "finish_stopped" << clSkinGrey << QStringList();
    }
    void finishReport()
    {
        QFETCH(int, total);
        QFETCH(int, succeeded);
        QFETCH(int, failed);
        QFETCH(int, notConverted);
        QFETCH(QList<FailedPhoto>, failedPhotos);
        QFETCH(QString, addedFolder);
        QFETCH(int, ending);
        QFETCH(QString, caption);
        QFETCH(QString, heading);
        QFETCH(QString, picture);
        QFETCH(QColor, colour);
        QFETCH(QStringList, lines);
        theOption->totalCount = total;
        theOption->succeededCount = succeeded;
        theOption->failedCount = failed;
        theOption->notConvertedCount = notConverted;
        theOption->failedPhotos = failedPhotos;
        // Each failed photo is recorded with the folder it came with, so its line starts at that
        // folder's name: /photos/trip gives trip/broken.heic and /photos gives
        // photos/trip/broken.heic.
        if (!addedFolder.isEmpty()) {
            for (const FailedPhoto &photo : failedPhotos)
                theOption->addedFrom.insert(QFile::decodeName(photo.photo), addedFolder);
        }

        TForm_batch_convert_progress_finish dialog(nullptr);
        // Try again is offered before showing, so its button's visibility can be checked.
        dialog.OfferTryAgain();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(int(dialog.Result()), ending);
        QCOMPARE(dialog.Label_caption->text(), caption);
        QCOMPARE(dialog.Label_L1->text(), heading);
        QCOMPARE(dialog.Label_L1->palette().color(QPalette::WindowText), colour);
        // The pictures are compared as images, pixel for pixel.
        QCOMPARE(dialog.Image_state->pixmap().toImage(), SkinPixmap(picture).toImage());
        QCOMPARE(QStringList({dialog.Label1->text(), dialog.Label2->text(), dialog.Label3->text()}),
                 QStringList({QString::number(total), QString::number(succeeded), QString::number(failed)}));
        // Each number sits on its title's line, in the same face and colour.
        for (const auto &[title, number] : {std::pair{dialog.Label_L2, dialog.Label1},
                                            {dialog.Label_L3, dialog.Label2},
                                            {dialog.Label_L4, dialog.Label3},
                                            {dialog.Label_notconverted, dialog.Label4}}) {
            QCOMPARE(TextBaseline(number) + number->y(), TextBaseline(title) + title->y());
            QCOMPARE(TextColour(number), TextColour(title));
            QCOMPARE(number->font(), title->font());
        }
        // Photos left is the larger of the worker's count and the photos neither converted nor
        // failed: 20, 4, 0 with 16 left gives 16, and 5, 2, 0 with none counted gives 3.
        const int left = std::max(notConverted, total - succeeded - failed);
        QCOMPARE(dialog.Label4->isVisible(), left > 0);
        QCOMPARE(dialog.Label_notconverted->isVisible(), left > 0);
        if (left > 0)
            QCOMPARE(dialog.Label4->text(), QString::number(left));
        // A second chance for what a batch left; no folder to open when nothing was written.
        QCOMPARE(dialog.Image_tryagain->isVisible(), left > 0 || failed > 0);
        QCOMPARE(dialog.Image_openfolder->isVisible(), succeeded > 0);

        // The list shows only with failures, and the dialog grows to hold it, its buttons
        // staying at its foot.
        QCOMPARE(dialog.Memo_failed->isVisible(), !lines.isEmpty());
        QCOMPARE(dialog.Image_copy->isVisible(), !lines.isEmpty());
        // 277 pixels high without the list and 407 with it; in either case the Close button's
        // bottom is 9 pixels above the foot.
        QCOMPARE(dialog.height(), lines.isEmpty() ? 277 : 407);
        QCOMPARE(dialog.Image_close1->geometry().bottom(), dialog.height() - 9);
        if (lines.isEmpty())
            return;
        QCOMPARE(dialog.Memo_failed->toPlainText().split(QLatin1Char('\n')), lines);
        // The list sits between the last count and the buttons.
        QVERIFY(dialog.Memo_failed->geometry().bottom() < dialog.Image_close1->geometry().top());
        QVERIFY(dialog.Memo_failed->geometry().top() > dialog.Label_L4->geometry().bottom());
        // It can be copied: selected with the keyboard and put on the clipboard, or whole by
        // the Copy button.
        dialog.Memo_failed->setFocus(Qt::TabFocusReason);
        // Ctrl+A then Ctrl+C copies the whole list, its lines joined by newlines.
        QTest::keyClick(dialog.Memo_failed, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dialog.Memo_failed, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
        // Cleared so the Copy button's result is seen alone.
        QApplication::clipboard()->clear();
        QTest::mouseClick(dialog.Label_copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
        // Copying leaves the dialog open.
        QVERIFY(dialog.isVisible());
    }

    // In every language each number stands on its title's baseline, CJK titles too.
    void finishNumbersOnTheirTitlesLines_data()
    {
        QTest::addColumn<int>("language");
        // Eleven languages, the rows named by their menu captions.
        for (int language = 0; language < 11; ++language)
            QTest::addRow("%s", qPrintable(LanguageMenuCaption(language))) << language;
    }
    void finishNumbersOnTheirTitlesLines()
    {
        QFETCH(int, language);
        // The dialog reads the language when it is built.
        theOption->lang = language;
        theOption->totalCount = 20;
        theOption->succeededCount = 4;
        theOption->failedCount = 2;
        // 14 left, so the not-converted line shows and is checked as well.
        theOption->notConvertedCount = 14;
        theOption->failedPhotos = {{"/p/x.heic", PhotoOutcome::Failed(FailureReason::PhotoDamaged)}};
        TForm_batch_convert_progress_finish dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const auto &[title, number] : {std::pair{dialog.Label_L2, dialog.Label1},
                                            {dialog.Label_L3, dialog.Label2},
                                            {dialog.Label_L4, dialog.Label3},
                                            {dialog.Label_notconverted, dialog.Label4}})
            QCOMPARE(TextBaseline(number) + number->y(), TextBaseline(title) + title->y());
    }

    // A name longer than the list is wide wraps, so its reason stays in sight without a
    // sideways scroll bar.
    void finishListWraps()
    {
        theOption->totalCount = 2;
        theOption->succeededCount = 1;
        theOption->failedCount = 1;
        theOption->notConvertedCount = 0;
        // A 40-letter folder and a 60-letter name, longer than the list is wide.
        const QString longName = QStringLiteral("/photos/") + QString(40, QLatin1Char('n')) + QStringLiteral("/")
                                 + QString(60, QLatin1Char('m')) + QStringLiteral(".heic");
        theOption->failedPhotos = {{QFile::encodeName(longName), PhotoOutcome::Failed(FailureReason::PhotoDamaged)}};
        TForm_batch_convert_progress_finish dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.Memo_failed->horizontalScrollBar()->isVisible());
        // There is no sideways scroll range at all.
        QCOMPARE(dialog.Memo_failed->horizontalScrollBar()->maximum(), 0);
        // A plain text document's height counts lines, so above 1.5 means the entry wrapped.
        QVERIFY(dialog.Memo_failed->document()->size().height() > 1.5); // more than one line
    }

    // Every reason reads as a sentence of the language chosen.
    void finishReportInAnotherLanguage()
    {
        theOption->lang = 4; // German
        theOption->totalCount = 3;
        theOption->succeededCount = 2;
        theOption->failedCount = 1;
        theOption->notConvertedCount = 0;
        // PhotoMissing, whose German words are checked below.
        theOption->failedPhotos = {{"/p/x.heic", PhotoOutcome::Failed(FailureReason::PhotoMissing)}};
        TForm_batch_convert_progress_finish dialog(nullptr);
        // Put back after building: the dialog keeps German.
        theOption->lang = 0;
        QCOMPARE(dialog.Label_L1->text(), QStringLiteral("Teils fehlgeschlagen"));
        QCOMPARE(dialog.Memo_failed->toPlainText(),
                 QString::fromUtf8("/p/x.heic \u2014 das Foto ist nicht mehr vorhanden"));
    }

    // Every reason the conversion core gives has words in every language file.
    void everyReasonHasACaption_data()
    {
        QTest::addColumn<int>("language");
        for (int language = 0; language < 11; ++language)
            QTest::addRow("%d", language) << language;
    }
    void everyReasonHasACaption()
    {
        QFETCH(int, language);
        QStringList captions;
        // Every reason numbered from NameNotEncodable to TooLargeForLimit.
        for (int reason = int(FailureReason::NameNotEncodable); reason <= int(FailureReason::TooLargeForLimit);
             ++reason) {
            const QString caption =
                FailureCaption(PhotoOutcome::Failed(FailureReason(reason)), LanguageFilePath(language));
            QVERIFY2(!caption.isEmpty(), qPrintable(QString::number(reason)));
            // No two reasons share words in one language.
            QVERIFY2(!captions.contains(caption), qPrintable(caption));
            captions << caption;
        }
    }

    // --- Leaving the list page by its home button ---

    void homeButtonAsksBeforeDroppingTheList_data()
    {
        // An empty list leaves at once; with photos a question comes, and only yes leaves.
        QTest::addColumn<bool>("photos");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("left");
        QTest::newRow("empty list: no question") << false << false << false << true;
        QTest::newRow("photos, answered yes") << true << true << true << true;
        QTest::newRow("photos, answered no") << true << false << true << false;
    }
    void homeButtonAsksBeforeDroppingTheList()
    {
        QFETCH(bool, photos);
        QFETCH(bool, yes);
        QFETCH(bool, asked);
        QFETCH(bool, left);
        OpenListPage(photos ? Photos({{"1.heic", smallPhoto}}) : QStringList());
        // The home button is where it can be seen: clear of the list.
        QVERIFY(page->Image_home->isVisible());
        // Home lies clear of the list, and its picture or label is the widget on top at its
        // centre.
        QVERIFY(!page->Image_home->geometry().intersects(page->ListView1->geometry()));
        QWidget *onTop = page->childAt(page->Image_home->geometry().center());
        QVERIFY(onTop == page->Image_home || onTop == page->Label_home);
        QSignalSpy navigation(page.get(), &TFrameBase::NavigationRequested);
        bool questionShown = false;
        bool safeAnswerFocused = false;
        AnswerWhen<TForm_Dlg_leave_list> answer([&](TForm_Dlg_leave_list *dialog) {
            questionShown = true;
            // The safe answer is the one Return gives.
            safeAnswerFocused = QTest::qWaitFor([dialog] { return QApplication::focusWidget() == dialog->Image_NO; });
            QTest::mouseClick(yes ? dialog->Image_OK : dialog->Image_NO, Qt::LeftButton);
        });
        QTest::mouseClick(page->Image_home, Qt::LeftButton);
        QCOMPARE(questionShown, asked);
        QCOMPARE(safeAnswerFocused, asked);
        QCOMPARE(navigation.size(), left ? 1 : 0);
        // Leaving is asked with NAV_HOME.
        if (left)
            QCOMPARE(navigation[0][1].toUInt(), NAV_HOME);
        // Leaving does not empty this page's model.
        QCOMPARE(page->ListModel->Count(), photos ? 1 : 0);
    }
};

QTEST_MAIN(TestBatchPages)
#include "tst_batchpages.moc"
