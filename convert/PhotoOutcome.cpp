/*
 * Maps the system error numbers from reading photos or writing outputs onto failure reasons, and
 * turns an outcome into the words shown to the user. WriteFailed and ReadFailed fold several errno
 * values into one reason while keeping the number. FailureText appends the system's own wording
 * only for the catch-all reasons. SizeLimitText and ScaledToFitText describe a size limit and a
 * photo scaled down to meet it.
 */
#include "convert/PhotoOutcome.h"

#include <cerrno>
#include <cstring>

PhotoOutcome PhotoOutcome::WriteFailed(int systemError)
{
    switch (systemError) {
    // All three mean no room: the disk, the user's quota or the file-size limit.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Failed(FailureReason::OutputFull, systemError);
    case EACCES:
    case EPERM:
    // A read-only file system is reported as missing permission.
    case EROFS:
        return Failed(FailureReason::OutputNoPermission, systemError);
    case EISDIR:
        return Failed(FailureReason::OutputFolderInTheWay, systemError);
    // Any other error keeps its number so FailureText can add the system's reason.
    default:
        return Failed(FailureReason::OutputNotWritable, systemError);
    }
}

PhotoOutcome PhotoOutcome::ReadFailed(int systemError)
{
    switch (systemError) {
    // A path whose folder has become a file counts as missing too.
    case ENOENT:
    case ENOTDIR:
        return Failed(FailureReason::PhotoMissing, systemError);
    case EACCES:
    case EPERM:
        return Failed(FailureReason::PhotoNoPermission, systemError);
    default:
        return Failed(FailureReason::PhotoUnreadable, systemError);
    }
}

namespace {

QString WithSystemReason(const char *text, int systemError)
{
    const QString plain = QString::fromUtf8(text);
    // Zero means no system error was recorded, so the plain text stands alone.
    if (systemError == 0)
        return plain;
    return QStringLiteral("%1 (%2)").arg(plain, QString::fromLocal8Bit(std::strerror(systemError)));
}

} // namespace

QString FailureText(const PhotoOutcome &outcome)
{
    switch (outcome.reason) {
    case FailureReason::None:
        return QStringLiteral("converted");
    case FailureReason::NameNotEncodable:
        return QStringLiteral("the name cannot be written in this system's file-name encoding");
    case FailureReason::PhotoMissing:
        return QStringLiteral("the photo is no longer there");
    case FailureReason::PhotoNoPermission:
        return QStringLiteral("no permission to read the photo");
    case FailureReason::PhotoUnreadable:
        return WithSystemReason("the photo could not be read", outcome.systemError);
    case FailureReason::PhotoDamaged:
        return QStringLiteral("the photo is damaged or not a HEIF photo");
    case FailureReason::OutputFull:
        return QStringLiteral("the output folder is full");
    case FailureReason::OutputNoPermission:
        return QStringLiteral("no permission to write in the output folder");
    case FailureReason::OutputFolderInTheWay:
        return QStringLiteral("a folder has the output file's name");
    case FailureReason::OutputNotWritable:
        return WithSystemReason("the output could not be written", outcome.systemError);
    case FailureReason::PageNotPlaced:
        return QStringLiteral("the photo could not be placed on a PDF page");
    case FailureReason::DocumentNotSaved:
        return WithSystemReason("the PDF holding its page could not be saved", outcome.systemError);
    case FailureReason::TooLargeForLimit:
        return QStringLiteral("larger than the largest file size even at the lowest quality and scaled down");
    }
    // Reached only for a reason value outside the listed cases.
    return {};
}

QString SizeLimitText(qint64 bytes)
{
    constexpr qint64 kKilobyte = 1024;
    constexpr qint64 kMegabyte = 1024 * 1024;
    // Because 10 and 1048576 share a factor of 2, this holds for multiples of 512 KB: 2621440
    // gives "2.5 MB".
    if (bytes >= kMegabyte && bytes * 10 % kMegabyte == 0)
        return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / kMegabyte, 'g', 12));
    // Whole kilobytes only: 2048 gives "2 KB", while 1536 gives "1536 bytes".
    if (bytes >= kKilobyte && bytes % kKilobyte == 0)
        return QStringLiteral("%1 KB").arg(bytes / kKilobyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString ScaledToFitText(const PhotoOutcome &outcome, qint64 maxBytes)
{
    // Empty unless the outcome says the photo was scaled down to fit.
    if (!outcome.ScaledToFit())
        return {};
    return QStringLiteral("scaled to %1 x %2 to fit %3")
        .arg(outcome.scaledWidth)
        .arg(outcome.scaledHeight)
        .arg(SizeLimitText(maxBytes));
}
