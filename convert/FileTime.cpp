/*
 * Compares and copies modification times between a photo and its output, to nanoseconds, and uses
 * them to pick an output name. An output whose time matches the photo's, down to the output file
 * system's precision, counts as made from that photo. PlaceInNameChain relies on this to reuse
 * such an output's name or to find the first free one.
 */
#include "convert/FileTime.h"

#include "convert/OutputNames.h"

#include <fcntl.h>
#include <sys/stat.h>

bool CopyModificationTime(const QByteArray &source, const QByteArray &output)
{
    struct stat status = {};
    if (::stat(source.constData(), &status) != 0)
        return false;
    // UTIME_OMIT leaves the output's access time as it is; only the modification time is set to
    // the photo's.
    const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    return ::utimensat(AT_FDCWD, output.constData(), times, 0) == 0;
}

namespace {

// The photo's and its output's status, when both are there and the output is a file.
bool StatBoth(const QByteArray &source, const QByteArray &output, struct stat *photo, struct stat *converted)
{
    return ::stat(source.constData(), photo) == 0 && ::stat(output.constData(), converted) == 0
           && S_ISREG(converted->st_mode);
}

} // namespace

bool OutputIsCurrent(const QByteArray &source, const QByteArray &output)
{
    struct stat photo = {};
    struct stat converted = {};
    if (!StatBoth(source, output, &photo, &converted))
        return false;
    if (converted.st_mtim.tv_sec != photo.st_mtim.tv_sec)
        return converted.st_mtim.tv_sec > photo.st_mtim.tv_sec;
    // Current when the output is not older than the photo; equal times count as current.
    return converted.st_mtim.tv_nsec >= photo.st_mtim.tv_nsec;
}

bool CarriesTimeOf(const QByteArray &source, const QByteArray &output)
{
    struct stat photo = {};
    struct stat converted = {};
    if (!StatBoth(source, output, &photo, &converted))
        return false;
    if (converted.st_mtim.tv_sec != photo.st_mtim.tv_sec)
        return false;
    // The finest unit the output's time is a whole number of: its file system's, at most.
    long unit = 1;
    // The output's trailing zero digits give its precision. For 120000000 ns the unit becomes
    // 10^7, and a photo at 123456789 ns truncates to 120000000 and matches. For 0 ns the unit
    // reaches 10^9, so any photo within the same second matches.
    while (unit < 1'000'000'000L && converted.st_mtim.tv_nsec % (unit * 10) == 0)
        unit *= 10;
    return converted.st_mtim.tv_nsec == photo.st_mtim.tv_nsec - photo.st_mtim.tv_nsec % unit;
}

ChainPlace PlaceInNameChain(const QByteArray &photo, const QByteArray &firstOutput,
                            const std::function<bool(const QByteArray &output)> &takenByAnother)
{
    // Names claimed by another photo are skipped. Lstat makes even a dangling link count as taken.
    // An existing name without the photo's time is passed over, so the first free name returns
    // false and a name already carrying this photo's time returns true.
    for (int number = 1;; ++number) {
        const QByteArray name = NumberedName(firstOutput, number);
        if (takenByAnother && takenByAnother(name))
            continue;
        struct stat status = {};
        if (::lstat(name.constData(), &status) != 0)
            return {name, false};
        if (CarriesTimeOf(photo, name))
            return {name, true};
    }
}
