#pragma once

#include <QByteArray>
#include <QString>

// A file that appears under its name only once it is complete. On Linux it is created
// without a name (O_TMPFILE) in the target's folder and linked in by commit(), so a
// process killed while writing leaves nothing behind. Where the file system cannot make
// unnamed files, it is written under a hidden name of its own beside the target and
// renamed over it. Until commit() succeeds, an existing file at the target is untouched;
// the new file gets the rights of the one it replaces, and a symbolic link at the target
// is followed. Not committed, it goes with this
// object.
//
// Replacing an existing file needs a name for the new one between its link and the
// rename over the target: a kill between those two system calls leaves that complete
// file under a hidden name (".name.1a2b3c4d.part"), as a kill while writing does the
// hidden-name way. The next save of the same target removes such leftovers.
class OutputFile
{
public:
    enum class Kind { Unnamed, HiddenName };

    // preferUnnamed false: the hidden-name way only (for file systems that lack the other).
    explicit OutputFile(const QString &target, bool preferUnnamed = true);
    // The target as the bytes of its path, for names that are not UTF-8.
    explicit OutputFile(const QByteArray &target, bool preferUnnamed = true);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    Kind kind() const { return m_kind; }
    // A path by which code that opens files by name writes or reads the contents.
    QByteArray writePath() const;
    bool write(const QByteArray &bytes);
    bool commit();
    // The system's error number of the first call that failed, 0 while none has.
    int error() const { return m_error; }

private:
    void Open(bool preferUnnamed);
    bool OpenHiddenName();
    bool Fail();
    bool LinkUnder(const QByteArray &name);

    QByteArray m_target;
    QByteArray m_folder;
    QByteArray m_hiddenName; // the hidden-name way: where the contents are written
    int m_fd = -1;
    Kind m_kind = Kind::Unnamed;
    bool m_committed = false;
    int m_error = 0;
};
