#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace corvex {

// An output file that appears at its final path only when complete: written beside it
// under a name nobody else uses, renamed into place by commit(), removed by abandon() or
// when destroyed uncommitted. Every writer of the library goes through this one class.
class PendingFile
{
public:
    explicit PendingFile(const std::string &finalPath);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool isOpen() const { return m_stream != nullptr; }
    // For writers that want a stdio stream (libjpeg); null when not open.
    std::FILE *stream() const { return m_stream; }
    bool write(const void *data, size_t size);
    // Closes the stream, checking that every byte reached the file, and renames it.
    bool commit();
    void abandon();

private:
    std::string m_finalPath;
    std::string m_tempPath;
    std::FILE *m_stream = nullptr;
    bool m_committed = false;
};

} // namespace corvex
