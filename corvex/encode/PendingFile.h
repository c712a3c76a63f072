#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/types.h>

namespace corvex {

// A file that appears under its name only once it is complete: the one writer of every
// output and of the settings file, in the decoder library and in the program (whose
// convert/OutputFile.h is this class with Qt's strings). It links no Qt.
//
// On Linux it is created without a name (O_TMPFILE) in the target's folder and linked in
// by commit(), so a process killed while writing leaves nothing behind. Where the file
// system cannot make unnamed files, it is written under a hidden name of its own beside
// the target and renamed over it. Until commit() succeeds, an existing file at the target
// is untouched; the new file gets the rights of the one it replaces (a new name gets the
// rights of any new file: 0666 less the umask), and a symbolic link at the target is
// followed: the file it points to is replaced and the link stays. Not committed, the file
// goes with abandon() or with this object.
//
// Replacing an existing file needs a name for the new one between its link and the rename
// over the target: a kill between those two system calls leaves that complete file under a
// hidden name (".name.1a2b3c4d.part"), as a kill while writing does the hidden-name way.
// The next save of the same target that needs a hidden name removes such leftovers (and
// those of the shape "<pid>.<clock>.<count>" that earlier versions left), but never the
// file of a writer still at work, in this process or another: each writer holds a lock
// (flock) on its file from before it has a hidden name, and a leftover is removed only
// once that lock can be taken (and, for the earlier shape, its pid no longer runs).
//
// error() tells why a save failed: the errno of the first system call that failed, whether
// creating the file, writing it (a full disk may first show when the stream's buffered
// rest is written or a descriptor of the file is closed, both checked by commit()), or
// giving it its name. A folder at the target gives EISDIR.
class PendingFile
{
public:
    enum class Kind { Unnamed, HiddenName };

    // preferUnnamed false: the hidden-name way only (for file systems that lack the other).
    explicit PendingFile(const std::string &target, bool preferUnnamed = true);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool isOpen() const { return m_fd >= 0 && m_stream != nullptr; }
    Kind kind() const { return m_kind; }
    // A path by which code that opens files by name writes or reads the contents; empty
    // when not open.
    std::string writePath() const;
    // A stdio stream over the file (for libjpeg), buffered; null when not open. A failed
    // write through it is recorded in error().
    std::FILE *stream() const { return m_stream; }
    // Writes the bytes to the file now, after whatever the stream still holds.
    bool write(const void *data, size_t size);
    // Writes what the stream still holds, checks that every byte reached the file, and
    // gives the file its name. False, with error() set, when any of that failed.
    bool commit();
    void abandon();
    // The errno of the first system call that failed; 0 while none has.
    int error() const { return m_error; }

private:
    static ssize_t StreamWrite(void *cookie, const char *data, size_t size);
    bool WriteAll(const char *data, size_t size);
    bool OpenStream();
    bool OpenHiddenName();
    bool LinkAs(const std::string &path) const;
    bool LinkUnnamed();
    bool Failed(int error);

    std::string m_target;
    std::string m_folder; // with its closing slash, or empty for the current folder
    std::string m_name; // the target's file name
    std::string m_hiddenPath; // the hidden-name way: where the contents are written
    int m_fd = -1;
    std::FILE *m_stream = nullptr; // writes through m_fd, recording the first failure
    Kind m_kind = Kind::Unnamed;
    int m_error = 0;
    bool m_committed = false;
};

} // namespace corvex
