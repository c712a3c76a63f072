#include "corvex/encode/PendingFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvex {

namespace {

constexpr int kAttempts = 100;

// ".name.1a2b3c4d.part" in the folder: hidden, and never a name a user would choose.
std::string HiddenNameFor(const std::string &folder, const std::string &name)
{
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) + (uint64_t(getpid()) << 32)
                   + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    mix = (mix ^ (mix >> 30)) * 0xBF58476D1CE4E5B9ull;
    mix = (mix ^ (mix >> 27)) * 0x94D049BB133111EBull;
    char word[16];
    std::snprintf(word, sizeof word, "%x", unsigned(uint32_t(mix ^ (mix >> 31))));
    return folder + "." + name + "." + word + ".part";
}

bool AllOf(const std::string &text, const char *allowed)
{
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// What lies between ".name." and ".part" in a name a killed save left: "1a2b3c4d" today,
// "<pid>.<clock>.<count>" from earlier versions of the decoder library.
bool IsHiddenNameMiddle(const std::string &middle)
{
    const char *hex = "0123456789abcdef";
    if (middle.size() <= 8 && AllOf(middle, hex))
        return true;
    const size_t first = middle.find('.');
    const size_t second = first == std::string::npos ? first : middle.find('.', first + 1);
    return second != std::string::npos && AllOf(middle.substr(0, first), "0123456789")
           && AllOf(middle.substr(first + 1, second - first - 1), hex)
           && AllOf(middle.substr(second + 1), "0123456789");
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

// A writer holds an exclusive lock on its file from before it has a hidden name until the
// file is closed, so a hidden name whose file can be locked belongs to no live writer.
// Earlier versions of the decoder library did not lock; their names carry their pid.
// The lock is held through the removal: let go sooner, a writer that has just created the
// name could take the lock, find its file still named, and lose it to the removal.
void RemoveIfLeftover(int folder, const std::string &name, const std::string &middle)
{
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    const FdCloser closer(fd);
    // A file system without locks proves nothing: the name is left alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return;
    // Still the file locked: not renamed away and replaced meanwhile.
    struct stat locked = {};
    struct stat named = {};
    if (::fstat(fd, &locked) != 0 || ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || locked.st_dev != named.st_dev || locked.st_ino != named.st_ino)
        return;
    const size_t dot = middle.find('.');
    if (dot != std::string::npos) {
        const pid_t pid = pid_t(std::strtol(middle.substr(0, dot).c_str(), nullptr, 10));
        if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            return;
    }
    ::unlinkat(folder, name.c_str(), 0);
}

// Hidden names that earlier saves of this target left when killed before their rename:
// whatever they hold is not the user's. Those of writers still at work are theirs.
void RemoveLeftovers(const std::string &folder, const std::string &name)
{
    const std::string prefix = "." + name + ".";
    const std::string suffix = ".part";
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string found = entry->d_name;
        if (found.size() <= prefix.size() + suffix.size() || found.compare(0, prefix.size(), prefix) != 0
            || found.compare(found.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string middle = found.substr(prefix.size(), found.size() - prefix.size() - suffix.size());
        if (IsHiddenNameMiddle(middle))
            RemoveIfLeftover(::dirfd(dir.get()), found, middle);
    }
}

// A link (say, a settings file kept elsewhere) stays a link: the file it points to is
// written. A link that points nowhere is replaced.
std::string FollowLink(const std::string &target)
{
    struct stat status;
    if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return target;
    char resolved[PATH_MAX];
    return ::realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : target;
}

} // namespace

PendingFile::PendingFile(const std::string &target, bool preferUnnamed) : m_target(FollowLink(target))
{
    const size_t slash = m_target.find_last_of('/');
    m_folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    m_name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    if (m_name.empty()) {
        m_kind = Kind::HiddenName;
        Failed(m_target.empty() ? ENOENT : EISDIR);
        return;
    }
    // The permissions follow the umask like any new file's, both ways.
    if (preferUnnamed) {
        m_fd = ::open(m_folder.empty() ? "." : m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            // Locked before it is ever linked under a hidden name (see RemoveLeftovers).
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            OpenStream();
            return;
        }
        // Kernels and file systems without unnamed files refuse in several ways
        // (EOPNOTSUPP, EISDIR, EINVAL); the hidden name is the way for all of them, and
        // tells the reason when the folder is missing or closed to us.
    }
    m_kind = Kind::HiddenName;
    OpenHiddenName();
}

PendingFile::~PendingFile()
{
    abandon();
}

bool PendingFile::Failed(int error)
{
    if (m_error == 0)
        m_error = error != 0 ? error : EIO;
    return false;
}

bool PendingFile::WriteAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error: the file can grow no more.
        if (written <= 0)
            return Failed(written < 0 ? errno : ENOSPC);
        data += written;
        size -= size_t(written);
    }
    return true;
}

// The stream's writes: every byte to the descriptor, the first failure's errno kept.
ssize_t PendingFile::StreamWrite(void *cookie, const char *data, size_t size)
{
    return static_cast<PendingFile *>(cookie)->WriteAll(data, size) ? ssize_t(size) : 0;
}

bool PendingFile::OpenStream()
{
    cookie_io_functions_t functions = {};
    functions.write = &PendingFile::StreamWrite;
    m_stream = ::fopencookie(this, "wb", functions);
    if (m_stream == nullptr) {
        Failed(errno);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Large blocks: fewer system calls for a photo of several megabytes.
    std::setvbuf(m_stream, nullptr, _IOFBF, size_t(1) << 16);
    return true;
}

bool PendingFile::OpenHiddenName()
{
    RemoveLeftovers(m_folder, m_name);
    // O_EXCL makes the name ours. Until the lock is taken, another save's RemoveLeftovers
    // may take the file for a killed writer's and remove it: then another name is tried.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string candidate = HiddenNameFor(m_folder, m_name);
        m_fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            if (errno == EEXIST)
                continue;
            return Failed(errno);
        }
        const bool takenByCleaner = ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat opened = {};
        struct stat named = {};
        const bool stillNamed = ::fstat(m_fd, &opened) == 0 && ::lstat(candidate.c_str(), &named) == 0
                                && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        if (takenByCleaner || !stillNamed) {
            ::close(m_fd);
            m_fd = -1;
            continue;
        }
        if (!OpenStream()) {
            ::unlink(candidate.c_str());
            return false;
        }
        m_hiddenPath = std::move(candidate);
        return true;
    }
    return Failed(EEXIST);
}

std::string PendingFile::writePath() const
{
    if (!isOpen())
        return {};
    return m_kind == Kind::HiddenName ? m_hiddenPath : "/proc/self/fd/" + std::to_string(m_fd);
}

bool PendingFile::write(const void *data, size_t size)
{
    if (!isOpen() || m_committed || std::fflush(m_stream) != 0)
        return false;
    return WriteAll(static_cast<const char *>(data), size);
}

bool PendingFile::LinkAs(const std::string &path) const
{
    const std::string byProc = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, byProc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc, linking by the descriptor itself needs more rights, but may be allowed.
    return errno == ENOENT && ::linkat(m_fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

bool PendingFile::LinkUnnamed()
{
    // A new name is given in one step; an existing file can only be replaced by a rename.
    if (LinkAs(m_target))
        return true;
    if (errno != EEXIST)
        return Failed(errno);
    RemoveLeftovers(m_folder, m_name);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string hidden = HiddenNameFor(m_folder, m_name);
        if (!LinkAs(hidden)) {
            if (errno == EEXIST)
                continue;
            return Failed(errno);
        }
        if (::rename(hidden.c_str(), m_target.c_str()) != 0) {
            Failed(errno);
            ::unlink(hidden.c_str());
            return false;
        }
        return true;
    }
    return Failed(EEXIST);
}

bool PendingFile::commit()
{
    if (!isOpen() || m_committed)
        return false;
    // The buffered rest goes now; a failed write of any earlier block is in m_error already.
    const bool flushed = std::fflush(m_stream) == 0 && std::ferror(m_stream) == 0;
    bool written = flushed && m_error == 0;
    // Some file systems (NFS among them) tell of a failed write only when a descriptor of
    // the file is closed: close a copy, keeping ours to give the file its name.
    if (written) {
        const int copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        written = (copy >= 0 && ::close(copy) == 0) || Failed(errno);
    }
    if (!written) {
        Failed(EIO);
        abandon();
        return false;
    }
    struct stat existing;
    if (::stat(m_target.c_str(), &existing) == 0) {
        // Replacing it would fail with EISDIR or EEXIST, by the way: said as EISDIR both ways.
        if (S_ISDIR(existing.st_mode)) {
            Failed(EISDIR);
            abandon();
            return false;
        }
        ::fchmod(m_fd, existing.st_mode & 07777);
    }
    if (m_kind == Kind::Unnamed)
        m_committed = LinkUnnamed();
    else
        m_committed = ::rename(m_hiddenPath.c_str(), m_target.c_str()) == 0 || Failed(errno);
    abandon();
    return m_committed;
}

void PendingFile::abandon()
{
    if (m_stream != nullptr) {
        // Whatever the stream still holds goes nowhere: the file is complete or abandoned.
        ::__fpurge(m_stream);
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_committed && !m_hiddenPath.empty())
        ::unlink(m_hiddenPath.c_str());
    m_hiddenPath.clear();
}

} // namespace corvex
