#include "convert/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>

bool CopyModificationTime(const QByteArray &source, const QByteArray &output)
{
    struct stat status = {};
    if (::stat(source.constData(), &status) != 0)
        return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    return ::utimensat(AT_FDCWD, output.constData(), times, 0) == 0;
}
