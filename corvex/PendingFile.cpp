/*
 * Writes a file under a hidden name beside its final path and renames it into place on commit. The
 * constructor opens the hidden file and its stdio stream; write appends to it, commit flushes,
 * closes and renames, and abandon or the destructor closes and removes whatever was not committed.
 */
#include "corvex/PendingFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace corvex {

PendingFile::PendingFile(const std::string &finalPath) : m_finalPath(finalPath)
{
    const size_t slash = finalPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // A path ending in a slash has no name, and the object stays closed.
    if (name.empty())
        return;
    // O_EXCL makes the name ours; the permissions follow the umask like any new file.
    static std::atomic<uint32_t> counter{0};
    const auto clock = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d.%llx.%u.part", int(getpid()),
                      static_cast<unsigned long long>(clock), unsigned(counter.fetch_add(1)));
        // For /out/a.jpg this gives /out/.a.jpg.pid.clock.n.part; the counter changes on every
        // attempt, so an EEXIST clash retries under a new name, up to 100 times.
        std::string candidate = folder + "." + name + suffix;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // Any error other than an existing name ends the attempts with nothing open.
            return;
        }
        m_stream = ::fdopen(fd, "wb");
        if (m_stream == nullptr) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return;
        }
        m_tempPath = std::move(candidate);
        return;
    }
}

PendingFile::~PendingFile()
{
    abandon();
}

bool PendingFile::write(const void *data, size_t size)
{
    // A zero-byte write succeeds whenever the stream is open.
    return m_stream != nullptr && (size == 0 || std::fwrite(data, 1, size, m_stream) == size);
}

bool PendingFile::commit()
{
    if (m_stream == nullptr)
        return false;
    const bool written = std::fflush(m_stream) == 0 && std::ferror(m_stream) == 0;
    const bool closed = std::fclose(m_stream) == 0;
    // The stream is unusable after fclose whatever it returned, so it is cleared and never closed
    // twice.
    m_stream = nullptr;
    if (!written || !closed || ::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        return false;
    }
    // m_tempPath stays set; this flag keeps abandon from unlinking it afterwards.
    m_committed = true;
    return true;
}

void PendingFile::abandon()
{
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_committed && !m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
}

} // namespace corvex
