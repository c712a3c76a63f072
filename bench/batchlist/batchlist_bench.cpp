// Times the batch list page with many photos: the first fill from the selection page, a
// drop and a dialog choice of N photos, and one check box change at the top and the
// bottom of the list, and the test photos (../shared/testdata, when there) sorted by date
// taken. Runs with the offscreen platform unless told otherwise.
//   batchlist-bench [--count N] [--runs R]
#include "app/Option.h"
#include "batch/BatchFileModel.h"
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000;
    int runs = 5;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == QLatin1String("--count"))
            count = arguments[index + 1].toInt();
        else if (arguments[index] == QLatin1String("--runs"))
            runs = arguments[index + 1].toInt();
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
    theOption = nullptr;
    return 0;
}
