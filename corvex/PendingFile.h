#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace corvex {

// An output file that appears at its final path only when complete. It is created without
// a name (O_TMPFILE) in the final path's folder and linked in by commit(), so a process
// killed while writing leaves nothing behind. Where the file system cannot make unnamed
// files, it is written beside the final path under a hidden name of its own and renamed
// into place. Not committed, it goes with abandon() or the object. Every writer of the
// library goes through this one class.
//
// An existing file can only be replaced by a rename, so the new one gets a hidden name
// (".name.1a2b3c4d.part") for the two system calls between its link and the rename; a
// kill just there, or while writing the hidden-name way, leaves that name behind. A
// write that needs a hidden name first removes those earlier writes of the same final
// path left.
class PendingFile
{
public:
    // preferUnnamed false: the hidden-name way only, as on a file system without unnamed files.
    explicit PendingFile(const std::string &finalPath, bool preferUnnamed = true);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool isOpen() const { return m_stream != nullptr; }
    bool isUnnamed() const { return m_unnamedFd >= 0; }
    // For writers that want a stdio stream (libjpeg); null when not open.
    std::FILE *stream() const { return m_stream; }
    bool write(const void *data, size_t size);
    // Closes the stream, checking that every byte reached the file, and gives it its name.
    bool commit();
    void abandon();

private:
    bool OpenHiddenName();
    bool LinkAs(const std::string &path) const;
    bool LinkUnnamed();

    std::string m_finalPath;
    std::string m_folder; // with its closing slash, or empty for the current folder
    std::string m_hiddenPath; // the hidden-name way: where the contents are written
    int m_unnamedFd = -1; // the unnamed way: kept open to link the file in after the stream closed
    std::FILE *m_stream = nullptr;
    bool m_committed = false;
};

} // namespace corvex
