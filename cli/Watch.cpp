#include "cli/Watch.h"

#include "cli/Progress.h"

#include "convert/BatchRun.h"
#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "convert/OutputPlan.h"
#include "convert/PhotoFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file is taken once its size and time have not changed between two looks this far apart
// and it was last written at least kSettledMs ago: phones and sync tools write in pieces.
constexpr int kLookMs = 250;
constexpr qint64 kSettledMs = 1000;

struct FileState
{
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool operator==(const FileState &) const = default;
};

std::optional<FileState> StateOf(const QByteArray &path)
{
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileState{qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

class Inotify
{
public:
    Inotify() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~Inotify()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Inotify(const Inotify &) = delete;
    Inotify &operator=(const Inotify &) = delete;
    int fd() const { return m_fd; }

private:
    const int m_fd;
};

class FolderWatch
{
public:
    FolderWatch(const WatchOrder &order, std::FILE *lines) : m_order(order), m_lines(lines) {}

    int Run()
    {
        if (m_inotify.fd() < 0) {
            Print(m_lines, QStringLiteral("%1: cannot be watched: %2\n")
                               .arg(ShownName(m_order.folder), QString::fromLocal8Bit(std::strerror(errno))));
            return -1;
        }
        // Watched before it is listed, so a photo that arrives meanwhile is not missed.
        if (!Watch(m_order.folder)) {
            Print(m_lines, QStringLiteral("%1: cannot be watched: %2\n")
                               .arg(ShownName(m_order.folder), QString::fromLocal8Bit(std::strerror(errno))));
            return -1;
        }
        QSocketNotifier notifier(m_inotify.fd(), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [this] { ReadEvents(); });
        Scan(m_order.folder, m_order.recursive);
        QTimer look;
        look.setInterval(kLookMs);
        QObject::connect(&look, &QTimer::timeout, &look, [this] { Look(); });
        look.start();
        Look();
        QCoreApplication::exec();
        return m_failed;
    }

private:
    bool Watch(const QByteArray &folder)
    {
        const int wd =
            ::inotify_add_watch(m_inotify.fd(), folder.constData(),
                                IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR);
        if (wd < 0)
            return false;
        m_folders.insert(wd, folder);
        return true;
    }

    // The folder's photos become candidates; with sub-folders, those are watched and listed.
    void Scan(const QByteArray &folder, bool subFolders)
    {
        for (const QByteArray &photo : PhotosInFolder(folder, false))
            Consider(photo);
        if (!subFolders)
            return;
        DIR *listing = ::opendir(folder.constData());
        if (listing == nullptr)
            return;
        QList<QByteArray> children;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray child = JoinPath(folder, name);
            struct stat status = {};
            if (::lstat(child.constData(), &status) == 0 && S_ISDIR(status.st_mode))
                children << child;
        }
        ::closedir(listing);
        for (const QByteArray &child : children) {
            if (Watch(child))
                Scan(child, true);
        }
    }

    void Consider(const QByteArray &photo)
    {
        if (!IsPhotoName(photo))
            return;
        const std::optional<FileState> state = StateOf(photo);
        if (!state)
            return;
        if (const auto done = m_handled.constFind(photo); done != m_handled.cend() && *done == *state)
            return;
        // Its first look only notes its state; it is taken once a later look finds the same.
        if (!m_pending.contains(photo))
            m_pending.insert(photo, FileState{});
    }

    void ReadEvents()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(m_inotify.fd(), buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: every watched folder is listed again.
                    for (const QByteArray &folder : m_folders)
                        Scan(folder, false);
                    continue;
                }
                const auto folder = m_folders.constFind(event->wd);
                if (folder == m_folders.cend() || event->len == 0)
                    continue;
                const QByteArray path = JoinPath(*folder, QByteArray(event->name));
                if (event->mask & IN_ISDIR) {
                    if (m_order.recursive && (event->mask & (IN_CREATE | IN_MOVED_TO)) && Watch(path))
                        Scan(path, true);
                    continue;
                }
                Consider(path);
            }
        }
    }

    void Look()
    {
        if (m_order.stopAsked && m_order.stopAsked()) {
            QCoreApplication::quit();
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QList<QByteArray> ready;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            const std::optional<FileState> state = StateOf(it.key());
            if (!state) {
                it = m_pending.erase(it); // gone, or renamed to a name of its own event
                continue;
            }
            if (*state == it.value() && now - state->mtimeNs / 1'000'000 >= kSettledMs) {
                ready << it.key();
                it = m_pending.erase(it);
                continue;
            }
            it.value() = *state;
            ++it;
        }
        if (!ready.isEmpty())
            Convert(ready);
    }

    void Convert(QList<QByteArray> photos)
    {
        std::sort(photos.begin(), photos.end());
        BatchPlan plan;
        plan.settings = m_order.settings;
        for (const QByteArray &photo : photos) {
            BatchPlan own; // the photo's output, and its Live Photo video's when asked for
            own.settings = m_order.settings;
            own.photos = {photo};
            PlanBatch(own, {AddedFrom(photo)});
            const QByteArray first = own.outputs.constFirst();
            if (const std::optional<FileState> state = StateOf(photo))
                m_handled.insert(photo, *state);
            const ChainPlace place = PlaceInNameChain(photo, first, [&](const QByteArray &output) {
                const auto owner = m_outputOwners.constFind(OutputKey(output));
                return owner != m_outputOwners.cend() && *owner != photo;
            });
            // Kept before the conversion, so a photo of the same name in this batch goes on.
            m_outputOwners.insert(OutputKey(place.output), photo);
            if (place.convertedBefore) {
                Print(m_lines, QStringLiteral("%1: skipped, converted before\n").arg(ShownName(photo)));
                continue;
            }
            plan.photos << photo;
            plan.outputs << place.output;
            plan.videos << own.videos.value(0);
            // The video follows its photo's output along the name chain.
            QByteArray videoOutput = own.videoOutputs.value(0);
            if (!videoOutput.isEmpty() && place.output != first)
                videoOutput = WithExtension(place.output, "") + videoOutput.mid(WithExtension(videoOutput, "").size());
            plan.videoOutputs << videoOutput;
        }
        if (plan.photos.isEmpty())
            return;
        BatchControl control;
        control.jobs = m_order.jobs;
        control.stopAsked = m_order.stopAsked;
        BatchReport report;
        report.photoDone = [&](qsizetype index, const PhotoOutcome &outcome) {
            if (outcome.Converted()) {
                const QString scaled = ScaledToFitText(outcome, plan.settings.maxBytes);
                Print(m_lines, QStringLiteral("%1 -> %2%3\n")
                                   .arg(ShownName(plan.photos[index]), ShownName(plan.outputs[index]),
                                        scaled.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(scaled)));
            } else {
                ++m_failed;
                Print(m_lines,
                      QStringLiteral("%1: failed: %2\n").arg(ShownName(plan.photos[index]), FailureText(outcome)));
            }
        };
        RunBatch(plan, control, report);
    }

    // With the folder tree kept, the watched folder is where every photo was added from.
    QByteArray AddedFrom(const QByteArray &) const { return m_order.folder; }

    // Names that differ only in letter case are one file on FAT and exFAT.
    static QString OutputKey(const QByteArray &output) { return PathText(output).toCaseFolded(); }

    const WatchOrder &m_order;
    std::FILE *const m_lines;
    Inotify m_inotify;
    QHash<int, QByteArray> m_folders; // by watch descriptor
    QHash<QByteArray, FileState> m_pending; // photos not yet settled, with their last state
    QHash<QByteArray, FileState> m_handled; // photos converted or tried, as they were then
    QHash<QString, QByteArray> m_outputOwners; // by output (OutputKey): the photo it was given to
    int m_failed = 0;
};

} // namespace

int WatchFolder(const WatchOrder &order, std::FILE *lines)
{
    FolderWatch watch(order, lines);
    return watch.Run();
}
