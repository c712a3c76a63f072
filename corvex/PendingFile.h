#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/types.h>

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
//
// error() tells why a write failed: the errno of the first system call that failed,
// whether creating the file, writing it (a full disk may first show when the buffered
// rest is written, or when the file is closed), or giving it its name. A folder at the
// final path gives EISDIR.
class PendingFile
{
public:
    // preferUnnamed false: the hidden-name way only, as on a file system without unnamed files.
    explicit PendingFile(const std::string &finalPath, bool preferUnnamed = true);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool isOpen() const { return m_stream != nullptr; }
    bool isUnnamed() const { return isOpen() && m_unnamed; }
    // For writers that want a stdio stream (libjpeg); null when not open. A failed write
    // through it is recorded in error().
    std::FILE *stream() const { return m_stream; }
    bool write(const void *data, size_t size);
    // Writes what the stream still holds, checking that every byte reached the file, and
    // gives it its name.
    bool commit();
    void abandon();
    // The errno of the first system call that failed; 0 while none has.
    int error() const { return m_error; }

private:
    static ssize_t StreamWrite(void *cookie, const char *data, size_t size);
    bool OpenStream();
    bool OpenHiddenName();
    bool LinkAs(const std::string &path) const;
    bool LinkUnnamed();
    bool Failed(int error);

    std::string m_finalPath;
    std::string m_folder; // with its closing slash, or empty for the current folder
    std::string m_hiddenPath; // the hidden-name way: where the contents are written
    int m_fd = -1;
    std::FILE *m_stream = nullptr; // writes through m_fd, recording the first failure
    int m_error = 0;
    bool m_unnamed = false; // made without a name, linked in by commit()
    bool m_committed = false;
};

} // namespace corvex
