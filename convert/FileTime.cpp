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

bool OutputIsCurrent(const QByteArray &source, const QByteArray &output)
{
    struct stat photo = {};
    struct stat converted = {};
    if (::stat(source.constData(), &photo) != 0 || ::stat(output.constData(), &converted) != 0
        || !S_ISREG(converted.st_mode))
        return false;
    if (converted.st_mtim.tv_sec != photo.st_mtim.tv_sec)
        return converted.st_mtim.tv_sec > photo.st_mtim.tv_sec;
    return converted.st_mtim.tv_nsec >= photo.st_mtim.tv_nsec;
}
