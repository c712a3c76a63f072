// Saves pictures of the batch pages and dialogs for a person to look at; not a test and
// not part of the program. Run it under Xvfb, once as it is and once with
// QT_SCALE_FACTOR=2:
//   batch_screenshots OUTPUT_FOLDER [LANGUAGE]   language number, English by default
#include "app/Option.h"
#include "batch/BatchFileModel.h"
#include "batch/ThreadBatchConvert.h"
#include "batch/ThumbnailCache.h"
#include "batch/Unit_batch_convert_progress.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_convert_stop.h"
#include "batch/Unit_frame_batch_convert.h"
#include "batch/Unit_frame_batch_select.h"
#include "batch/Unit_photo_view.h"
#include "resources/SkinResources.h"
#include "shell/PictureButton.h"
#include "shell/PictureCheckBox.h"
#include "single/Unit_frame_single_convert.h"
#include "tests/batch/BatchUiSupport.h"
#include "tests/convert/Fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

const QString kPhotos = QStringLiteral("../shared/testdata/heic");

// The largest photos the decoder takes, by the manifest: the phones' and cameras' photos.
QStringList PhonePhotos(int count)
{
    QFile manifest(kPhotos + QStringLiteral("/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<qint64, QString>> sized;
    manifest.readLine();
    while (!manifest.atEnd()) {
        const QList<QByteArray> fields = manifest.readLine().split('\t');
        if (fields.size() > 13 && fields[13].startsWith("yes") && !fields[0].contains("200MP"))
            sized.append({fields[4].toLongLong(),
                          QFileInfo(kPhotos + QLatin1Char('/') + QString::fromUtf8(fields[0])).absoluteFilePath()});
    }
    std::sort(sized.begin(), sized.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList photos;
    for (qsizetype index = 0; index < sized.size() && photos.size() < count; ++index)
        photos.append(sized[index].second);
    return photos;
}

bool Save(QWidget *window, const QString &path)
{
    window->show();
    window->raise();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "window not shown: %s\n", window->metaObject()->className());
    QTest::qWait(200);
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

// Runs a batch of these photos from the list page into a fresh folder and saves the
// finish dialog; with stop, the batch is stopped once its first photo is done. With
// listAgain, the finish dialog's second chance is taken and the list it leaves saved there.
bool RealBatch(const QStringList &paths, bool stop, const QString &picture, const QString &listAgain = {})
{
    QTemporaryDir output;
    theOption->outputDir = output.path();
    theOption->fileList = paths;
    TFrame_batch_convert list(nullptr, QStringLiteral("batch_convert"));
    list.show();
    if (!QTest::qWaitFor([&] { return list.ListModel->Count() == int(paths.size()); }, 5000))
        std::fprintf(stderr, "the list was not filled\n");
    bool saved = false;
    AnswerWhen<TForm_batch_convert_progress> progress([&](TForm_batch_convert_progress *dialog) {
        if (!stop)
            return;
        if (!QTest::qWaitFor([&] { return dialog->ProgressBar1->value() >= 1; }, 60000))
            std::fprintf(stderr, "no photo was converted\n");
        AnswerWhen<TForm_convert_stop> yes(
            [](TForm_convert_stop *question) { QTest::mouseClick(question->Image_OK, Qt::LeftButton); });
        QTest::mouseClick(dialog->Image_stop, Qt::LeftButton);
    });
    AnswerWhen<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
        saved = Save(dialog, picture);
        if (listAgain.isEmpty())
            dialog->accept();
        else
            QTest::mouseClick(dialog->Label_tryagain, Qt::LeftButton);
    });
    QTest::mouseClick(list.Image_convert, Qt::LeftButton);
    if (!listAgain.isEmpty())
        saved &= Save(&list, listAgain);
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.size() != 1 && arguments.size() != 2) {
        std::fprintf(stderr, "usage: batch_screenshots OUTPUT_FOLDER [LANGUAGE]\n");
        return 2;
    }
    if (!QDir(kPhotos).exists()) {
        std::fprintf(stderr, "the test photos are missing: %s\n", qPrintable(QDir(kPhotos).absolutePath()));
        return 1;
    }
    const QString out = arguments[0] + QLatin1Char('/');
    QDir().mkpath(out);
    RegisterSkinFonts();
    Fixtures::ContextUnderTemporaryHome context;
    if (!context.isValid())
        return 1;
    theOption->lang = arguments.value(1, QStringLiteral("0")).toInt();
    QTemporaryDir folder;
    theOption->outputDir = folder.path();
    bool allSaved = true;

    {
        TFrame_batch_select select(nullptr, QStringLiteral("batch_select"));
        allSaved &= Save(&select, out + QStringLiteral("batch-select.png"));
    }

    {
        // Thirty phone photos with their pictures, at the top and scrolled to the end, and
        // one broken photo among them.
        QStringList phones = PhonePhotos(29);
        phones.insert(4, QFileInfo(kPhotos + QStringLiteral("/pillow_heif/corrupted.heic")).absoluteFilePath());
        theOption->fileList = phones;
        TFrame_batch_convert list(nullptr, QStringLiteral("batch_convert"));
        list.show();
        if (!QTest::qWaitFor([&] { return list.ListModel->Count() == int(phones.size()); }, 5000))
            std::fprintf(stderr, "the list was not filled\n");
        const auto waitForPictures = [&] {
            QTest::qWait(100);
            if (!QTest::qWaitFor([&] { return list.Thumbnails->Waiting() == 0; }, 120000))
                std::fprintf(stderr, "the pictures were not made\n");
        };
        waitForPictures();
        allSaved &= Save(&list, out + QStringLiteral("batch-list-pictures.png"));
        list.ListView1->scrollTo(list.ListModel->index(11, BatchFileModel::NameColumn),
                                 QAbstractItemView::PositionAtTop);
        waitForPictures();
        allSaved &= Save(&list, out + QStringLiteral("batch-list-pictures-middle.png"));
        list.ListView1->scrollToBottom();
        waitForPictures();
        allSaved &= Save(&list, out + QStringLiteral("batch-list-pictures-end.png"));
        std::printf("list of %lld photos, %d pictures kept\n", static_cast<long long>(phones.size()),
                    list.Thumbnails->Kept());

        // The large preview of a photo turned by its EXIF block, and of the broken one.
        for (const auto &[row, name] : {std::pair{0, "photo-view.png"}, std::pair{4, "photo-view-damaged.png"}}) {
            QStringList listed;
            for (int each = 0; each < list.ListModel->Count(); ++each)
                listed.append(list.ListModel->At(each).path);
            TForm_photo_view view(nullptr, listed, row);
            view.show();
            if (!QTest::qWaitFor([&] { return !view.Loading(); }, 60000))
                std::fprintf(stderr, "the photo was not shown\n");
            allSaved &= Save(&view, out + QLatin1String(name));
        }
    }
    {
        // The single page with the photo's pixel size and the output's estimated size, and
        // with a photo it cannot convert.
        for (const auto &[photo, name] : {std::pair{"/libvips/Example1.heic", "single-estimate.png"},
                                          std::pair{"/pillow_heif/corrupted.heic", "single-damaged.png"}}) {
            theOption->singleFile = QFile::encodeName(QFileInfo(kPhotos + QLatin1String(photo)).absoluteFilePath());
            TFrame_single_convert single(nullptr, QStringLiteral("single_convert"));
            single.show();
            if (!QTest::qWaitFor([&] { return single.EstimatedBytes() >= 0 || !single.Label_problem->isHidden(); },
                                 60000))
                std::fprintf(stderr, "no estimate\n");
            QTest::qWait(300);
            allSaved &= Save(&single, out + QLatin1String(name));
        }
    }

    QStringList photos;
    QDirIterator files(kPhotos, {"*.heic", "*.HEIC"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        photos.append(QFileInfo(files.next()).absoluteFilePath());
    photos.sort();
    photos = photos.mid(0, 20);
    theOption->fileList = photos;
    {
        TFrame_batch_convert list(nullptr, QStringLiteral("batch_convert"));
        list.show();
        if (!QTest::qWaitFor([&] { return list.ListModel->Count() == int(photos.size()); }, 5000))
            std::fprintf(stderr, "the list was not filled\n");
        for (int row : {3, 4, 11}) {
            list.ListModel->setData(list.ListModel->index(row, BatchFileModel::CheckColumn), Qt::Unchecked,
                                    Qt::CheckStateRole);
        }
        list.ListView1->setCurrentIndex(list.ListModel->index(6, BatchFileModel::NameColumn));
        allSaved &= Save(&list, out + QStringLiteral("batch-list.png"));
        // The focus marks, as a keyboard user sees them.
        list.activateWindow();
        if (!QTest::qWaitForWindowActive(&list))
            std::fprintf(stderr, "the list page did not become active\n");
        const std::pair<QWidget *, const char *> focused[] = {{list.ComboBox_format, "format"},
                                                              {list.Image_check_selected, "tick-all"},
                                                              {list.ListView1, "list"},
                                                              {list.Edit_quality, "quality"},
                                                              {list.Image_home, "home"}};
        for (const auto &[control, name] : focused) {
            control->setFocus(Qt::TabFocusReason);
            allSaved &= Save(&list, out + QStringLiteral("batch-list-focus-%1.png").arg(QLatin1String(name)));
        }
        // The format box open, with every format it offers, over the page.
        list.ComboBox_format->showPopup();
        QTest::qWait(300);
        const QPixmap screen = list.screen()->grabWindow(0);
        const QRect page(list.mapToGlobal(QPoint(0, 0)), list.size());
        allSaved &= screen.copy(page.adjusted(0, 0, 0, 120)).save(out + QStringLiteral("batch-list-formats.png"));
        list.ComboBox_format->hidePopup();
        // The preset box open over the settings it sets, then "For sharing" chosen.
        list.ComboBox_preset->showPopup();
        QTest::qWait(300);
        const QPixmap presets = list.screen()->grabWindow(0);
        allSaved &= presets.copy(page.adjusted(0, 0, 0, 120)).save(out + QStringLiteral("batch-list-presets.png"));
        list.ComboBox_preset->hidePopup();
        list.ComboBox_preset->setCurrentIndex(0);
        allSaved &= Save(&list, out + QStringLiteral("batch-list-preset-share.png"));
        list.ComboBox_preset->setCurrentIndex(1);
        // Sorted by size by a click on its title.
        QHeaderView *header = list.ListView1->header();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(BatchFileModel::SizeColumn) + 20, header->height() / 2));
        allSaved &= Save(&list, out + QStringLiteral("batch-list-by-size.png"));
        // One PDF: the page size and the PDF's name box beside the folder.
        list.ComboBox_format->setCurrentIndex(2);
        list.ComboBox_pageSize->setCurrentIndex(1);
        list.Edit_pdfName->setText(QStringLiteral("Holiday 2024"));
        allSaved &= Save(&list, out + QStringLiteral("batch-list-one-pdf.png"));
        list.ComboBox_format->setCurrentIndex(0);
    }

    theOption->fileList = photos; // the dialog names them
    theOption->totalCount = 20;
    {
        TForm_batch_convert_progress progress(nullptr, BatchOrder{});
        progress.Timer1->stop(); // no worker: the reports are posted here
        theOption->fileList.clear();
        progress.show();
        for (int file = 0; file < 7; ++file)
            QCoreApplication::postEvent(&progress, new BatchFileDoneEvent(true));
        QCoreApplication::processEvents();
        allSaved &= Save(&progress, out + QStringLiteral("batch-progress.png"));
        TForm_convert_stop stop(&progress);
        allSaved &= Save(&stop, out + QStringLiteral("batch-stop.png"));
        stop.close();
        progress.close();
    }

    // The four ways a conversion ends, with the results set as the worker leaves them.
    struct Ending
    {
        const char *name;
        int succeeded, failed, notConverted;
        QList<FailedPhoto> failedPhotos;
        QList<ScaledPhoto> scaledPhotos = {};
    };
    const QList<FailedPhoto> twoFailed = {
        {"/home/user/Pictures/trip/IMG_0412.heic", PhotoOutcome::Failed(FailureReason::PhotoDamaged)},
        {"/home/user/Pictures/trip/IMG_0977.HEIC", PhotoOutcome::WriteFailed(ENOSPC)}};
    // Added with their folder, one with a name too long for a line.
    const QList<FailedPhoto> longNames = {
        {"/home/user/Pictures/trip/day1/IMG_0412.heic", PhotoOutcome::Failed(FailureReason::PhotoDamaged)},
        {"/home/user/Pictures/trip/day2/a-very-long-name-from-a-camera-that-writes-everything-into-it-0977.HEIC",
         PhotoOutcome::WriteFailed(ENOSPC)}};
    for (const FailedPhoto &photo : longNames)
        theOption->addedFrom.insert(QFile::decodeName(photo.photo), QStringLiteral("/home/user/Pictures/trip"));
    const Ending endings[] = {{"all", 20, 0, 0, {}},
                              {"some-failed", 18, 2, 0, twoFailed},
                              {"stopped", 4, 0, 16, {}},
                              {"stopped-with-failures", 4, 2, 14, longNames},
                              {"none", 0, 20, 0, twoFailed},
                              {"scaled-to-fit",
                               19,
                               1,
                               0,
                               {twoFailed.first()},
                               {{"/home/user/Pictures/trip/IMG_0501.heic", 1864, 1398},
                                {"/home/user/Pictures/trip/IMG_0502.heic", 1398, 1864}}}};
    for (const Ending &ending : endings) {
        theOption->totalCount = 20;
        theOption->succeededCount = ending.succeeded;
        theOption->failedCount = ending.failed;
        theOption->notConvertedCount = ending.notConverted;
        theOption->failedPhotos = ending.failedPhotos;
        theOption->scaledPhotos = ending.scaledPhotos;
        theOption->maxBytes = ending.scaledPhotos.isEmpty() ? 0 : 300 * 1024;
        TForm_batch_convert_progress_finish finish(nullptr);
        finish.OfferTryAgain();
        allSaved &= Save(&finish, out + QStringLiteral("batch-finish-%1.png").arg(QLatin1String(ending.name)));
    }

    // Two real batches through the list page: one with a file that is no photo, one
    // stopped after its first photo.
    QTemporaryDir broken;
    const QString garbage = broken.filePath(QStringLiteral("x.heic"));
    {
        QFile file(garbage);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(garbage));
    }
    allSaved &=
        RealBatch({photos.value(0), garbage, photos.value(1)}, false, out + QStringLiteral("real-some-failed.png"));
    allSaved &= RealBatch(photos.mid(0, 6), true, out + QStringLiteral("real-stopped.png"));
    // A damaged photo and a stop, then back to the list of what the batch left.
    allSaved &= RealBatch({photos.value(0), garbage, photos.value(1), photos.value(2), photos.value(3)}, true,
                          out + QStringLiteral("real-stopped-with-failure.png"),
                          out + QStringLiteral("real-try-again-list.png"));
    return allSaved ? 0 : 1;
}
