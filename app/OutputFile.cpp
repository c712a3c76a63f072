#include "app/OutputFile.h"

#include "convert/FileNames.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 16;

// ".name.1a2b3c4d.part" beside the target: hidden, and never a name a user would choose.
QByteArray HiddenNameFor(const QByteArray &folder, const QByteArray &target)
{
    const QByteArray fileName = target.mid(target.lastIndexOf('/') + 1);
    return folder + "/." + fileName + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".part";
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

bool IsHex(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 8)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Hidden names of earlier saves of this target that were killed before their rename over
// it; whatever they hold is not the user's, so the next save of the target clears them.
void RemoveLeftovers(const QByteArray &folder, const QByteArray &target)
{
    const QByteArray prefix = '.' + target.mid(target.lastIndexOf('/') + 1) + '.';
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(prefix) && name.endsWith(".part")
            && IsHex(name.mid(prefix.size(), name.size() - prefix.size() - 5)))
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
}

} // namespace

OutputFile::OutputFile(const QString &target, bool preferUnnamed) : OutputFile(PathBytes(target), preferUnnamed) {}

OutputFile::OutputFile(const QByteArray &target, bool preferUnnamed)
{
    // A link (say, a settings file kept elsewhere) stays a link: its target is written.
    char resolved[PATH_MAX];
    struct stat status = {};
    if (::lstat(target.constData(), &status) == 0 && S_ISLNK(status.st_mode)
        && ::realpath(target.constData(), resolved))
        m_target = resolved;
    else if (target.startsWith('/'))
        m_target = target;
    else
        m_target = PathBytes(QDir::currentPath()) + '/' + target;
    m_folder = m_target.left(qMax<qsizetype>(1, m_target.lastIndexOf('/')));
    Open(preferUnnamed);
}

bool OutputFile::Fail()
{
    if (m_error == 0)
        m_error = errno != 0 ? errno : EIO;
    return false;
}

void OutputFile::Open(bool preferUnnamed)
{
    if (preferUnnamed)
        m_fd = ::open(m_folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        // Kernels and file systems without unnamed files refuse in several ways
        // (EOPNOTSUPP, EISDIR, EINVAL); the hidden name is the way for all of them.
        m_kind = Kind::HiddenName;
        if (!OpenHiddenName())
            Fail();
    }
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_kind == Kind::HiddenName && !m_committed && !m_hiddenName.isEmpty())
        ::unlink(m_hiddenName.constData());
}

bool OutputFile::OpenHiddenName()
{
    RemoveLeftovers(m_folder, m_target);
    for (int attempt = 0; attempt < kAttempts && m_fd < 0; ++attempt) {
        const QByteArray name = HiddenNameFor(m_folder, m_target);
        m_fd = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_hiddenName = name;
        else if (errno != EEXIST)
            return false;
    }
    if (m_fd < 0)
        errno = EEXIST;
    return m_fd >= 0;
}

QByteArray OutputFile::writePath() const
{
    if (m_kind == Kind::HiddenName)
        return m_hiddenName;
    return "/proc/self/fd/" + QByteArray::number(m_fd);
}

bool OutputFile::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (isOpen() && done < bytes.size()) {
        const ssize_t written = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC; // a write that takes nothing has found no room
        if (written <= 0)
            return Fail();
        done += written;
    }
    return isOpen();
}

bool OutputFile::LinkUnder(const QByteArray &name)
{
    if (::linkat(AT_FDCWD, writePath().constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc, linking by the descriptor itself needs more rights, but may be allowed.
    return errno == ENOENT && ::linkat(m_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0;
}

bool OutputFile::commit()
{
    if (!isOpen() || m_committed)
        return false;
    struct stat existing = {};
    if (::stat(m_target.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            return Fail();
        }
        ::fchmod(m_fd, existing.st_mode & 07777);
    }

    if (m_kind == Kind::HiddenName) {
        if (::rename(m_hiddenName.constData(), m_target.constData()) != 0)
            return Fail();
        m_committed = true;
        return true;
    }

    // A new name is given in one step; an existing file can only be replaced by a rename.
    if (LinkUnder(m_target)) {
        m_committed = true;
        return true;
    }
    if (errno != EEXIST)
        return Fail();
    RemoveLeftovers(m_folder, m_target);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QByteArray name = HiddenNameFor(m_folder, m_target);
        if (!LinkUnder(name)) {
            if (errno == EEXIST)
                continue;
            return Fail();
        }
        if (::rename(name.constData(), m_target.constData()) != 0) {
            const int renameError = errno;
            ::unlink(name.constData());
            errno = renameError;
            return Fail();
        }
        m_committed = true;
        return true;
    }
    errno = EEXIST;
    return Fail();
}
