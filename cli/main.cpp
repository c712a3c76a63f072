// pixvane-convert: converts HEIC photos from a terminal or a script, on the same engine as
// the window program, without a display, the instance lock or the settings file.
#include "cli/CommandLine.h"
#include "cli/OutputFolder.h"
#include "cli/PhotoList.h"
#include "cli/Progress.h"
#include "cli/Watch.h"
#include "convert/BatchRun.h"
#include "convert/FileNames.h"
#include "convert/OutputPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void RequestStop(int signal)
{
    stopSignal = signal;
    stopRequested = true;
}

// Ctrl-C (or a terminate request) lets the photos under way finish and starts no more, so
// no half-written or temporary file stays behind; a second one ends the process at once.
void StopOnSignals()
{
    static_assert(std::atomic<bool>::is_always_lock_free);
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int BadInput(const QString &message)
{
    Print(stderr, QStringLiteral("pixvane-convert: %1\n").arg(message));
    return kUsage;
}

// The conversion settings the command line asks for, the output folder made ready; the
// reason when it cannot be.
QString TakeSettings(const ConvertRequest &request, ConvertSettings *settings)
{
    settings->format = request.format;
    settings->quality = request.quality;
    settings->keepExif = request.keepExif;
    settings->removeLocation = request.removeLocation;
    settings->toSrgb = request.toSrgb;
    settings->allImages = request.allImages;
    settings->depthMap = request.depthMap;
    settings->keepHdr = request.keepHdr;
    settings->pageSize = request.pageSize;
    settings->onePdfName = PathBytes(request.pdfName);
    settings->maxSide = request.maxSide;
    settings->live = request.live;
    settings->maxBytes = request.maxBytes;
    if (!request.outputDir.isEmpty()) {
        QByteArray folder = PathBytes(request.outputDir);
        if (!folder.startsWith('/'))
            folder = JoinPath(PathBytes(QDir::currentPath()), folder);
        if (QString error = PrepareOutputFolder(folder); !error.isEmpty())
            return error;
        settings->outputDir = folder;
        settings->keepFolderTree = request.recursive && !request.flat;
    }
    return {};
}

// --watch: the folder's photos, then those that arrive, until a signal.
int Watch(const ConvertRequest &request)
{
    WatchOrder order;
    order.folder = PathBytes(QFileInfo(request.watch).absoluteFilePath());
    if (!QFileInfo(request.watch).isDir())
        return BadInput(QStringLiteral("%1: not a folder").arg(ShownName(PathBytes(request.watch))));
    order.recursive = request.recursive;
    if (const QString error = TakeSettings(request, &order.settings); !error.isEmpty())
        return BadInput(error);
    order.jobs = request.jobs;
    order.stopAsked = [] { return stopRequested.load(); };
    StopOnSignals();
    const int failed = WatchFolder(order, stderr);
    if (failed < 0)
        return kUsage;
    return failed == 0 ? kAllConverted : kSomeFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("pixvane-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIXVANE_VERSION));

    // From the bytes the system gave, not Qt's decoding, which turns names that are not
    // UTF-8 into U+FFFD.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathText(QByteArray(argv[i]));
    const ParsedCommandLine parsed = ParseCommandLine(arguments, QThread::idealThreadCount());
    if (std::holds_alternative<ShowHelp>(parsed)) {
        Print(stdout, HelpText());
        return kAllConverted;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        Print(stdout, QStringLiteral("pixvane-convert %1\n").arg(QStringLiteral(PIXVANE_VERSION)));
        return kAllConverted;
    }
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        Print(stderr, QStringLiteral("pixvane-convert: %1\nTry 'pixvane-convert --help'.\n").arg(error->message));
        return kUsage;
    }
    const auto &request = std::get<ConvertRequest>(parsed);
    // Only the watch has an event loop: a batch runs on threads of its own, and without
    // the application object it does not start Qt's event dispatcher and locale set-up.
    if (!request.watch.isEmpty()) {
        QCoreApplication application(argc, argv);
        return Watch(request);
    }

    const PhotoList list = CollectPhotos(request.paths, request.recursive);
    if (!list.error.isEmpty())
        return BadInput(list.error);

    BatchPlan plan;
    ConvertSettings &settings = plan.settings;
    if (const QString error = TakeSettings(request, &settings); !error.isEmpty())
        return BadInput(error);
    plan.photos = list.photos;
    PlanBatch(plan, list.addedFrom);
    // A kept tree's sub-folders are made as photos arrive; the output folder is what is tried.
    const QList<QByteArray> tried =
        settings.keepFolderTree ? QList<QByteArray>{JoinPath(settings.outputDir, "-")} : plan.outputs;
    if (const QString error = CheckFoldersWritable(tried); !error.isEmpty())
        return BadInput(error);

    StopOnSignals();
    Progress progress(stderr, isatty(STDERR_FILENO) == 1, plan.photos, plan.outputs,
                      request.format == OutputFormat::OnePdf, request.maxBytes);
    BatchControl control;
    control.jobs = request.jobs;
    control.stopAsked = [] { return stopRequested.load(); };
    BatchReport report;
    report.photoDone = [&progress](qsizetype index, const PhotoOutcome &outcome) {
        progress.PhotoDone(index, outcome);
    };
    report.runFailure = [&progress](const QString &message) { progress.RunFailure(message); };
    // What the folders' listing could not read is told first and counted as failed: photos
    // may be in it that the user would otherwise lose without a word.
    for (const UnreadableEntry &entry : list.unreadable)
        progress.RunFailure(QStringLiteral("%1: failed: %2").arg(ShownName(entry.path), UnreadableText(entry)));
    for (const QByteArray &folder : list.leftOut)
        progress.RunFailure(QStringLiteral("%1: left out: its folder is in the batch already under another name")
                                .arg(ShownName(folder)));
    const BatchTotals totals = RunBatch(plan, control, report);
    const int failed = totals.failed + int(list.unreadable.size());
    progress.Summary(totals.converted, failed, totals.notConverted, totals.images);
    if (const qsizetype leftOut = list.leftOut.size(); leftOut > 0)
        Print(stderr, QStringLiteral("%1 %2 left out, walked already under another name\n")
                          .arg(leftOut)
                          .arg(leftOut == 1 ? QStringLiteral("folder") : QStringLiteral("folders")));
    if (totals.notConverted > 0)
        return 128 + stopSignal; // as the shell reports a process ended by that signal
    return failed == 0 ? kAllConverted : kSomeFailed;
}
