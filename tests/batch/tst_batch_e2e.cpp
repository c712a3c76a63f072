// The batch path as a user goes through it, on real photos, under a real X server: home
// page, selection page, list page, progress and finish dialogs, and back home. The files
// written are checked with tools of their own (libheif's heif-convert as the reference
// picture, pdfinfo and qpdf for the PDF documents).
#include "app/RegisterPages.h"
#include "batch/BatchFileModel.h"
#include "batch/Unit_batch_convert_progress.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_frame_batch_convert.h"
#include "batch/Unit_frame_batch_select.h"
#include "resources/SkinResources.h"
#include "shell/PictureButton.h"
#include "shell/PictureControl.h"
#include "shell/Unit_main.h"
#include "single/Unit_frame_main.h"
#include "single/Unit_frame_single_convert.h"
#include "single/Unit_frame_single_select.h"
#include "tests/batch/BatchUiSupport.h"
#include "tests/convert/Fixtures.h"
#include "tests/support/TestPhotos.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <optional>

using namespace Fixtures;

namespace {

const QString kPhotos = kTestPhotos;

struct Photo
{
    QString path; // under kPhotos
    QString stem;
};

// Upright sizes as libheif decodes them; arrow.heic is stored turned and carries irot.
const QList<Photo> kBatch = {{"libheif/rainbow-451x461.heic", "rainbow-451x461"},
                             {"pillow_heif/arrow.heic", "arrow"},
                             {"oiio/IMG_7702_small.heic", "IMG_7702_small"}};
// The same as the list shows them, by name in natural order: the one PDF's pages.
const QList<Photo> kListed = {kBatch[1], kBatch[2], kBatch[0]};

// A picture as shown: rotation from EXIF applied.
QImage Shown(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// Mean difference per channel (0-255) of two pictures scaled down to 24 x 24.
double Difference(const QImage &a, const QImage &b)
{
    const QImage small1 =
        a.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage small2 =
        b.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const QRgb p = small1.pixel(x, y);
            const QRgb q = small2.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (24 * 24 * 3);
}

// Page sizes in points as pdfinfo reports them.
QList<QSizeF> PdfPageSizes(const QString &pdf)
{
    const QByteArray info = Run(QStringLiteral("pdfinfo"), {"-f", "1", "-l", "1000", pdf});
    QList<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)"));
    auto match = line.globalMatch(QString::fromUtf8(info));
    while (match.hasNext()) {
        const auto found = match.next();
        sizes.append(QSizeF(found.captured(1).toDouble(), found.captured(2).toDouble()));
    }
    return sizes;
}

// A key pressed and released as the keyboard delivers it: to the widget with the focus.
void Press(Qt::Key key)
{
    QWidget *focused = QApplication::focusWidget();
    QVERIFY2(focused != nullptr, "nothing has the keyboard focus");
    QTest::keyClick(focused, key);
}

// Types a path into the focused field of Qt's file dialog and confirms it with Return.
void TypeIntoFileDialog(QFileDialog *dialog, const QString &path)
{
    // The dialog takes the keyboard once the window system has made it active.
    const bool focusedInDialog = QTest::qWaitFor([dialog] {
        return QApplication::focusWidget() != nullptr && dialog->isAncestorOf(QApplication::focusWidget());
    });
    QWidget *focused = QApplication::focusWidget();
    if (!focusedInDialog || qobject_cast<QLineEdit *>(focused) == nullptr) {
        dialog->reject(); // so the test goes on to report it
        QFAIL(focused ? focused->metaObject()->className() : "nothing has the focus");
    }
    QTest::keyClicks(focused, path);
    // The completion list that typing opens is dismissed first, as a user would.
    const QCompleter *completer = static_cast<QLineEdit *>(focused)->completer();
    if (completer != nullptr && completer->popup()->isVisible())
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
    QTest::keyClick(focused, Qt::Key_Return);
}

// Tabs forward until the control has the focus; every stop on the way is a visible
// control of that window.
void TabTo(QWidget *control)
{
    for (int step = 0; step < 40 && QApplication::focusWidget() != control; ++step) {
        Press(Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now != nullptr && now->isVisible() && now->window() == control->window());
    }
    QCOMPARE(QApplication::focusWidget(), control);
}

// Hands the keyboard back to the main window once a dialog over it has closed, as a
// window manager does; Xvfb runs without one.
void KeyboardBackTo(QWidget *window)
{
    if (!QTest::qWaitFor([window] { return window->isActiveWindow(); }, 200)) {
        // The X server takes a focus change asked for with its current time, whatever
        // focus changes came before.
        QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window->winId())});
    }
    QTRY_VERIFY(window->isActiveWindow());
}

// The page's first control has the focus and shows its mark, as after a keyboard step.
void CheckKeyboardFocusOn(PictureControl *control)
{
    KeyboardBackTo(control->window());
    QTRY_COMPARE(QApplication::focusWidget(), control);
    QVERIFY2(control->ShowsFocusMark(), qPrintable(control->SpokenName()));
}

int PdfPageCount(const QString &pdf)
{
    const QByteArray pages = Run(QStringLiteral("qpdf"), {"--show-npages", pdf});
    return pages.isNull() ? -1 : pages.trimmed().toInt();
}

} // namespace

class TestBatchEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<ContextUnderTemporaryHome> context;
    std::unique_ptr<QTemporaryDir> work;
    QMap<QString, QImage> reference; // stem -> libheif's picture

    QString Out(const QString &name = {}) const { return work->filePath("out/" + name); }

    // Checks that a written picture is the photo, upright and whole.
    void CheckPicture(const QString &path, const QString &stem)
    {
        const QImage written = Shown(path);
        QVERIFY2(!written.isNull(), qPrintable(path));
        const QImage &expected = reference[stem];
        QCOMPARE(written.size(), expected.size());
        const double same = Difference(written, expected);
        const double turned = Difference(written.transformed(QTransform().rotate(180)), expected);
        QVERIFY2(same < 10, qPrintable(QStringLiteral("%1 differs by %2").arg(stem).arg(same)));
        QVERIFY2(turned > same, qPrintable(stem));
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        context = std::make_unique<ContextUnderTemporaryHome>();
        QVERIFY(context->isValid());
        QApplication::setQuitOnLastWindowClosed(false);
        // Qt's own file dialogs, which a test can fill in, whatever the desktop offers.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        RegisterSkinFonts();
        RegisterPages();
        QTemporaryDir references;
        for (const Photo &photo : kBatch) {
            const QString jpeg = references.filePath(photo.stem + ".jpg");
            QVERIFY2(!Run(QStringLiteral("heif-convert"), {kPhotos + photo.path, jpeg}).isNull(),
                     qPrintable(photo.path));
            QImageReader reader(jpeg);
            reader.setAutoTransform(false); // libheif has turned it already
            reference[photo.stem] = reader.read();
            QVERIFY(!reference[photo.stem].isNull());
        }
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkpath("out"));
        theOption->outputDir.clear();
        // The list page opens on the format of the preset the context kept (a PNG batch
        // keeps "Lossless"); each batch here picks its format from the first one.
        theOption->preset = Preset::Custom;
    }

    // Both workflows from the home page to the finish dialog and back, with the keyboard
    // alone: every page a key leads to takes the keyboard on its first control.
    void singlePhotoByKeyboard()
    {
        TForm_main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow(); // no window manager here hands it the keyboard
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE(QApplication::focusWidget(), form.page_main->Image_single);

        Press(Qt::Key_Return);
        QTRY_VERIFY(form.page_single_select);
        auto *select = qobject_cast<TFrame_single_select *>(form.page_single_select.data());
        QVERIFY(select != nullptr);
        CheckKeyboardFocusOn(select->Image_selectfiles);

        const QString photo = QFileInfo(kPhotos + kBatch[0].path).absoluteFilePath();
        AnswerWhen<QFileDialog> chooser([&](QFileDialog *dialog) { TypeIntoFileDialog(dialog, photo); });
        Press(Qt::Key_Space);
        QVERIFY(chooser.Answered());
        QTRY_VERIFY(form.page_single_convert);
        auto *convert = qobject_cast<TFrame_single_convert *>(form.page_single_convert.data());
        QVERIFY(convert != nullptr);
        // Its first control, the quality slider, has the keyboard.
        KeyboardBackTo(&form);
        QTRY_COMPARE(QApplication::focusWidget(), convert->TrackBar1);

        TabTo(convert->Image_selectfolder);
        AnswerWhen<QFileDialog> folder([&](QFileDialog *dialog) { TypeIntoFileDialog(dialog, Out()); });
        Press(Qt::Key_Return);
        QVERIFY(folder.Answered());
        QCOMPARE(QDir(convert->Edit_folder->text()), QDir(Out()));
        KeyboardBackTo(&form);

        TabTo(convert->Image_convert);
        std::optional<TForm_batch_convert_progress_finish::Ending> ending;
        AnswerWhen<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
            ending = dialog->Result();
            KeyboardBackTo(dialog);
            if (QApplication::focusWidget() != dialog->Image_close1)
                dialog->reject(); // so the test goes on to report it
            QCOMPARE(QApplication::focusWidget(), dialog->Image_close1);
            Press(Qt::Key_Return);
        });
        Press(Qt::Key_Return);
        QVERIFY(finish.Answered());
        QCOMPARE(ending, TForm_batch_convert_progress_finish::Ending::AllConverted);
        QCOMPARE(Entries(Out()), QStringList({kBatch[0].stem + ".jpg"}));

        QTRY_VERIFY(form.page_main->isVisible());
        CheckKeyboardFocusOn(form.page_main->Image_single);
    }

    void batchWithABrokenPhotoByKeyboard()
    {
        const QString broken = work->filePath("x.heic");
        QFile garbage(broken);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        QCOMPARE(garbage.write(QByteArray(4096, 'x')), 4096);
        garbage.close();
        theOption->outputDir = Out();

        TForm_main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow(); // no window manager here hands it the keyboard
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE(QApplication::focusWidget(), form.page_main->Image_single);
        Press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.page_main->Image_batch);
        Press(Qt::Key_Return);
        QTRY_VERIFY(form.page_batch_select);
        auto *select = qobject_cast<TFrame_batch_select *>(form.page_batch_select.data());
        QVERIFY(select != nullptr);
        CheckKeyboardFocusOn(select->Image_selectfiles);

        const QString photo = QFileInfo(kPhotos + kBatch[0].path).absoluteFilePath();
        AnswerWhen<QFileDialog> chooser([&](QFileDialog *dialog) { TypeIntoFileDialog(dialog, photo); });
        Press(Qt::Key_Return);
        QVERIFY(chooser.Answered());
        QTRY_VERIFY(form.page_batch_convert);
        auto *list = qobject_cast<TFrame_batch_convert *>(form.page_batch_convert.data());
        QVERIFY(list != nullptr);
        QTRY_COMPARE(list->ListModel->Count(), 1);
        CheckKeyboardFocusOn(list->Image_add);

        // The broken photo added through the same dialog, the first entry of the add button's
        // drop-down.
        AnswerWhen<QFileDialog> adder([&](QFileDialog *dialog) { TypeIntoFileDialog(dialog, broken); });
        Press(Qt::Key_Return);
        QTRY_VERIFY(list->Menu_add->isVisible());
        QTest::keyClick(list->Menu_add, Qt::Key_Return);
        QVERIFY(adder.Answered());
        QCOMPARE(list->ListModel->Count(), 2);
        KeyboardBackTo(&form);

        TabTo(list->Image_convert);
        QVERIFY(list->Image_convert->ShowsFocusMark());
        std::optional<TForm_batch_convert_progress_finish::Ending> ending;
        QStringList counts;
        AnswerWhen<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
            ending = dialog->Result();
            counts = {dialog->Label1->text(), dialog->Label2->text(), dialog->Label3->text()};
            KeyboardBackTo(dialog);
            if (QApplication::focusWidget() != dialog->Image_close1)
                dialog->reject(); // so the test goes on to report it
            QCOMPARE(QApplication::focusWidget(), dialog->Image_close1);
            Press(Qt::Key_Return);
        });
        Press(Qt::Key_Return);
        QVERIFY(finish.Answered());
        QCOMPARE(ending, TForm_batch_convert_progress_finish::Ending::SomeFailed);
        QCOMPARE(counts, QStringList({"2", "1", "1"}));
        QCOMPARE(Entries(Out()), QStringList({kBatch[0].stem + ".jpg"}));

        QTRY_VERIFY(form.page_main->isVisible());
        CheckKeyboardFocusOn(form.page_main->Image_single);
    }

    void batchFromHomeAndBack_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("jpg/jpeg") << 0;
        QTest::newRow("png") << 1;
        QTest::newRow("To one PDF") << 2;
        QTest::newRow("To Each PDF") << 3;
        QTest::newRow("WebP image") << 4;
        QTest::newRow("AVIF image") << 5;
    }
    void batchFromHomeAndBack()
    {
        QFETCH(int, format);
        TForm_main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Home: the batch button.
        QTest::mouseClick(form.page_main->Label_batch, Qt::LeftButton);
        QTRY_VERIFY(form.page_batch_select);
        auto *select = qobject_cast<TFrame_batch_select *>(form.page_batch_select.data());
        QVERIFY(select != nullptr);
        QVERIFY(select->isVisible());

        // Selection page: the first photo through the dialog.
        const QFileInfo first(kPhotos + kBatch[0].path);
        AnswerWhen<QFileDialog> chooser([&](QFileDialog *dialog) {
            dialog->setDirectory(first.absolutePath());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(first.fileName());
            QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        });
        QTest::mouseClick(select->Image_selectfiles, Qt::LeftButton);
        QVERIFY(chooser.Answered());
        QTRY_VERIFY(form.page_batch_convert);
        auto *list = qobject_cast<TFrame_batch_convert *>(form.page_batch_convert.data());
        QVERIFY(list != nullptr);
        QTRY_COMPARE(list->ListModel->Count(), 1);

        // List page: the other photos dropped on the list, the first once more among them.
        QMimeData dropped;
        QList<QUrl> urls;
        for (const Photo &photo : kBatch)
            urls.append(QUrl::fromLocalFile(QFileInfo(kPhotos + photo.path).absoluteFilePath()));
        dropped.setUrls(urls);
        QWidget *viewport = list->ListView1->viewport();
        QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop(viewport->rect().center(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QCOMPARE(list->ListModel->Count(), int(kBatch.size()));
        QCOMPARE(list->Label_sum->text().left(16), QStringLiteral("Total: 3 file(s)"));

        // Format by keyboard, quality typed, output folder chosen.
        list->ComboBox_format->setFocus();
        for (int step = 0; step < format; ++step)
            QTest::keyClick(list->ComboBox_format, Qt::Key_Down);
        QCOMPARE(list->ComboBox_format->currentIndex(), format);
        list->Edit_quality->setFocus();
        list->Edit_quality->selectAll();
        QTest::keyClicks(list->Edit_quality, "85");
        QCOMPARE(theOption->quality, 85);
        AnswerWhen<QFileDialog> folder([&](QFileDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Folder"));
            dialog->setDirectory(work->path());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(Out());
            QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        });
        QTest::mouseClick(list->Image_selectfolder, Qt::LeftButton);
        QVERIFY(folder.Answered());
        QCOMPARE(QDir(list->Edit_folder->text()), QDir(Out()));

        // Start: the progress dialog runs the batch, the finish dialog reports it.
        QString lastCounter;
        int maximum = 0;
        AnswerWhen<TForm_batch_convert_progress> progress([&](TForm_batch_convert_progress *dialog) {
            maximum = dialog->ProgressBar1->maximum();
            QVERIFY(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 120000));
            lastCounter = dialog->Label_info->text();
        });
        QStringList counts;
        AnswerWhen<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
            counts = {dialog->Label1->text(), dialog->Label2->text(), dialog->Label3->text()};
            QTest::mouseClick(dialog->Image_close1, Qt::LeftButton);
        });
        QTest::mouseClick(list->Label_convert, Qt::LeftButton);
        QVERIFY(progress.Answered() && finish.Answered());
        QCOMPARE(maximum, 3);
        QCOMPARE(lastCounter, QStringLiteral("3/3"));
        QCOMPARE(counts, QStringList({"3", "3", "0"}));

        // Back home, the batch pages gone.
        QTRY_VERIFY(form.page_main->isVisible());
        QTRY_VERIFY(form.page_batch_convert.isNull());

        const bool pictures = format == 0 || format == 1 || format == 4 || format == 5;
        const QString extension = QStringList{".jpg", ".png", ".pdf", ".pdf", ".webp", ".avif"}.value(format);
        QStringList expected;
        if (pictures) {
            for (const Photo &photo : kBatch)
                expected.append(photo.stem + extension);
        } else if (format == 2) {
            expected.append(kListed[0].stem + ".pdf");
        } else {
            for (const Photo &photo : kBatch)
                expected.append(photo.stem + ".pdf");
        }
        expected.sort();
        QCOMPARE(Entries(Out()), expected);

        if (format == 0 || format == 1) {
            for (const Photo &photo : kBatch) {
                const QString path = Out(photo.stem + extension);
                QCOMPARE(QImageReader(path).format(), QByteArray(format == 0 ? "jpeg" : "png"));
                CheckPicture(path, photo.stem);
            }
            return;
        }
        if (pictures) {
            // Read back by their formats' own decoders, made PNGs.
            QTemporaryDir decoded;
            for (const Photo &photo : kBatch) {
                const QString path = Out(photo.stem + extension);
                const QString png = decoded.filePath(photo.stem + ".png");
                const QByteArray bytes = ReadFile(path);
                if (format == 4) {
                    QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
                    QVERIFY2(!Run(QStringLiteral("dwebp"), {"-quiet", path, "-o", png}).isNull(), qPrintable(path));
                } else {
                    QCOMPARE(bytes.mid(4, 8), QByteArray("ftypavif"));
                    QVERIFY2(!Run(QStringLiteral("heif-convert"), {path, png}).isNull(), qPrintable(path));
                }
                CheckPicture(png, photo.stem);
            }
            return;
        }
        // PDF: one page per photo, in the list's order, each page the photo's shape, upright.
        QList<std::pair<QString, QList<QString>>> documents;
        if (format == 2)
            documents.append({Out(kListed[0].stem + ".pdf"), {kListed[0].stem, kListed[1].stem, kListed[2].stem}});
        else
            for (const Photo &photo : kBatch)
                documents.append({Out(photo.stem + ".pdf"), {photo.stem}});
        for (const auto &[pdf, stems] : documents) {
            QVERIFY2(!Run(QStringLiteral("qpdf"), {"--check", pdf}).isNull(), qPrintable(pdf));
            QCOMPARE(PdfPageCount(pdf), int(stems.size()));
            const QList<QSizeF> sizes = PdfPageSizes(pdf);
            QCOMPARE(sizes.size(), stems.size());
            for (qsizetype page = 0; page < stems.size(); ++page) {
                const QSize pixels = reference[stems[page]].size();
                const double pageRatio = sizes[page].width() / sizes[page].height();
                const double photoRatio = double(pixels.width()) / pixels.height();
                QVERIFY2(qAbs(pageRatio - photoRatio) < 0.01, qPrintable(QStringLiteral("%1: page %2 x %3")
                                                                             .arg(stems[page])
                                                                             .arg(sizes[page].width())
                                                                             .arg(sizes[page].height())));
            }
        }
    }
};

QTEST_MAIN(TestBatchEndToEnd)
#include "tst_batch_e2e.moc"
