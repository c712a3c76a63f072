// Times the batch list page with many photos: the first fill from the selection page, a
// drop and a dialog choice of N photos, and one check box change at the top and the
// bottom of the list, and the test photos (../shared/testdata, when there) sorted by date
// taken; then the time from the first fill of N real photos (links to the test photos, run
// from the project root) until the rows on the first screen show their pictures. Runs with
// the offscreen platform unless told otherwise.
//   batchlist-bench [--count N] [--runs R] [--photos FOLDER]
#include "app/Option.h"
#include "batch/BatchFileModel.h"
#include "batch/ThumbnailCache.h"
#include "batch/Unit_frame_batch_convert.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the call to the page having shown the result.
template <typename Action> double Timed(QWidget *page, Action action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    page->repaint();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The decodable photos of the test set, largest first (the phones' and cameras' photos);
// with onlyThumbnailed, only those that hold a thumbnail item of their own.
QStringList RealPhotos(const QString &folder, bool onlyThumbnailed)
{
    QFile manifest(folder + QStringLiteral("/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return {};
    std::vector<std::pair<qint64, QString>> sized;
    manifest.readLine();
    while (!manifest.atEnd()) {
        const QList<QByteArray> fields = manifest.readLine().split('\t');
        if (fields.size() > 14 && fields[13].startsWith("yes") && fields[4].toLongLong() > 500000
            && !fields[0].contains("200MP") && (!onlyThumbnailed || fields[14].contains("thumbnail item")))
            sized.emplace_back(fields[4].toLongLong(), QDir(folder).absoluteFilePath(QString::fromUtf8(fields[0])));
    }
    std::sort(sized.begin(), sized.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList photos;
    for (const auto &photo : sized)
        photos.append(photo.second);
    return photos;
}

// Milliseconds from the first fill until every row in view shows its picture.
double FirstScreenPictures(const QStringList &paths, int *rowsInView)
{
    theOption->fileList = paths;
    auto page = std::make_unique<TFrame_batch_convert>(nullptr, QStringLiteral("batch_convert"));
    page->Timer1->stop();
    page->show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    page->AddFilesToList(theOption->fileList, false);
    QTreeView *view = page->ListView1;
    const auto allShown = [&] {
        const int first = view->indexAt(QPoint(1, 1)).row();
        int last = view->indexAt(QPoint(1, view->viewport()->height() - 1)).row();
        if (last < 0)
            last = page->ListModel->Count() - 1;
        if (first < 0)
            return false;
        *rowsInView = last - first + 1;
        for (int row = first; row <= last; ++row) {
            const QImage picture =
                page->ListModel->data(page->ListModel->index(row, BatchFileModel::NameColumn), Qt::DecorationRole)
                    .value<QImage>();
            if (picture == page->Thumbnails->PendingPicture())
                return false;
        }
        return true;
    };
    while (!allShown() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    page->Thumbnails->Stop();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000;
    int runs = 5;
    QString photoFolder = QStringLiteral("../shared/testdata/heic");
    const QStringList arguments = QApplication::arguments();
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == QLatin1String("--count"))
            count = arguments[index + 1].toInt();
        else if (arguments[index] == QLatin1String("--runs"))
            runs = arguments[index + 1].toInt();
        else if (arguments[index] == QLatin1String("--photos"))
            photoFolder = arguments[index + 1];
    }
    if (count < 1 || runs < 1) {
        std::fprintf(stderr, "usage: batchlist-bench [--count N] [--runs R]\n");
        return 2;
    }

    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    auto option = std::make_unique<Option>();
    theOption = option.get();

    // Small files named like photos: the page reads only their names and sizes.
    QTemporaryDir photos;
    QStringList paths;
    for (int index = 0; index < count; ++index) {
        const QString path = photos.filePath(QStringLiteral("IMG_%1.HEIC").arg(index, 5, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000 + index, 'x')) < 0)
            return 1;
        paths.append(path);
    }
    QMimeData dropped;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    dropped.setUrls(urls);

    std::vector<double> fill, drop, dialog, toggleTop, toggleBottom;
    for (int run = 0; run < runs; ++run) {
        theOption->fileList = paths;
        auto page = std::make_unique<TFrame_batch_convert>(nullptr, QStringLiteral("batch_convert"));
        page->Timer1->stop(); // its first fill is timed here instead
        page->show();
        QCoreApplication::processEvents();
        fill.push_back(Timed(page.get(), [&] { page->AddFilesToList(theOption->fileList, false); }));
        if (page->ListModel->Count() != count) {
            std::fprintf(stderr, "the list holds %d rows, not %d\n", page->ListModel->Count(), count);
            return 1;
        }

        // The same photos dropped on the emptied list, then chosen by the dialog for the
        // emptied list again: each one through the HEIC and duplicate tests.
        page->ListModel->Clear();
        QWidget *viewport = page->ListView1->viewport();
        drop.push_back(Timed(page.get(), [&] {
            QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &enter);
            QDropEvent event(viewport->rect().center(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        }));
        if (page->ListModel->Count() != count) {
            std::fprintf(stderr, "the list holds %d rows, not %d\n", page->ListModel->Count(), count);
            return 1;
        }
        page->ListModel->Clear();
        dialog.push_back(Timed(page.get(), [&] { page->AddFilesToList(paths, true); }));
        if (page->ListModel->Count() != count) {
            std::fprintf(stderr, "the list holds %d rows, not %d\n", page->ListModel->Count(), count);
            return 1;
        }

        const auto toggle = [&](int row) {
            const QModelIndex index = page->ListModel->index(row, BatchFileModel::CheckColumn);
            return Timed(page.get(),
                         [&] {
                             page->ListModel->setData(index, Qt::Unchecked, Qt::CheckStateRole);
                             page->ListModel->setData(index, Qt::Checked, Qt::CheckStateRole);
                         })
                   / 2;
        };
        toggleTop.push_back(toggle(0));
        toggleBottom.push_back(toggle(count - 1));
    }

    // The real test photos sorted by when they were taken: each run a new list, so every
    // date is read from its photo again (the system's file cache is warm after the first).
    QStringList real;
    QDirIterator found(QStringLiteral("../shared/testdata/heic"), {"*.heic", "*.HEIC", "*.hif", "*.heif"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        real << QFileInfo(found.next()).absoluteFilePath();
    std::vector<double> byDate;
    for (int run = 0; run < runs && !real.isEmpty(); ++run) {
        theOption->fileList = real;
        auto page = std::make_unique<TFrame_batch_convert>(nullptr, QStringLiteral("batch_convert"));
        page->Timer1->stop();
        page->show();
        page->AddFilesToList(real, false);
        QCoreApplication::processEvents();
        byDate.push_back(Timed(page.get(), [&] { page->ListModel->sort(BatchFileModel::DateColumn); }));
    }

    std::printf("batch list with %d photos, median of %d runs (ms)\n", count, runs);
    std::printf("  first fill from the selection page  %8.1f\n", Median(fill));
    std::printf("  drop on the list                    %8.1f\n", Median(drop));
    std::printf("  dialog choice (with both tests)     %8.1f\n", Median(dialog));
    std::printf("  one check box, first row            %8.3f\n", Median(toggleTop));
    std::printf("  one check box, last row             %8.3f\n", Median(toggleBottom));
    if (!byDate.empty())
        std::printf("  sorted by date taken, %3lld real photos %6.1f\n", static_cast<long long>(real.size()),
                    Median(byDate));
    const double worst = std::max({Median(fill), Median(drop), Median(dialog)});
    std::printf("goal: adding at most 200 ms: %s (%.1f ms)\n", worst <= 200 ? "met" : "NOT met", worst);

    // Real photos under names of their own, so each is a photo of its own to the cache.
    for (const bool onlyThumbnailed : {false, true}) {
        const QStringList samples = RealPhotos(photoFolder, onlyThumbnailed);
        if (samples.isEmpty()) {
            std::printf("no test photos in %s: the pictures are not measured\n", qPrintable(photoFolder));
            break;
        }
        QTemporaryDir links;
        QStringList linked;
        for (int index = 0; index < count; ++index) {
            const QString link = links.filePath(QStringLiteral("IMG_%1.HEIC").arg(index, 5, 10, QLatin1Char('0')));
            if (!QFile::link(samples[index % samples.size()], link))
                return 1;
            linked.append(link);
        }
        std::vector<double> pictures;
        int rowsInView = 0;
        for (int run = 0; run < runs; ++run)
            pictures.push_back(FirstScreenPictures(linked, &rowsInView));
        std::printf("first screen's pictures, %d rows of %d photos (%lld different%s), median of %d runs (ms)  %8.1f\n",
                    rowsInView, count, static_cast<long long>(samples.size()),
                    onlyThumbnailed ? ", each with a thumbnail item" : "", runs, Median(pictures));
        std::printf("goal: at most 1000 ms: %s\n", Median(pictures) <= 1000 ? "met" : "NOT met");
    }
    theOption = nullptr;
    return 0;
}
