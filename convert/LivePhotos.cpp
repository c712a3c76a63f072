/*
 * Pairs photos with same-stem videos and converts each pair as the settings ask. FindLiveVideos
 * reads each photo's folder once through VideosIn, matches the photo's stem, and keeps a pair only
 * when SameLiveContent does not reject it. ConvertLivePhoto then takes one of two paths. It can
 * remux the video into MP4 and join it to the decoder's JPEG as one Motion Photo. Otherwise it
 * converts the photo alone and copies the video beside the output with CopyVideo. A missing or
 * failed video never fails the photo; it only sets a note on the outcome.
 */
#include "convert/LivePhotos.h"

#include "convert/ConversionSteps.h"
#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "convert/MotionPhoto.h"
#include "convert/OutputFile.h"
#include "convert/PhotoConversion.h"
#include "corvex/api/corvex.h"

#include <QFile>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <vector>

bool VideoGoesBeside(const ConvertSettings &settings)
{
    // PDF outputs never get a video beside them, even with "keep".
    if (IsPdf(settings.format))
        return false;
    // "motion" for PNG, WebP or AVIF falls back to copying the video beside, since only the JPEG
    // path embeds it.
    return settings.live == LiveMode::Keep
           || (settings.live == LiveMode::Motion && settings.format != OutputFormat::Jpeg);
}

bool MakesMotionPhoto(const ConvertSettings &settings)
{
    return settings.live == LiveMode::Motion && settings.format == OutputFormat::Jpeg;
}

bool IsLiveVideoName(const QByteArray &fileName)
{
    // The size above 4 rejects a bare ".mov" that has no stem.
    return fileName.size() > 4 && fileName.right(4).toLower() == ".mov";
}

namespace {

// The videos of one folder by their stems; a stem with several (".MOV" and ".mov") gives
// the first in listing order, the same on every run of the same folder.
std::map<QByteArray, QByteArray> VideosIn(const QByteArray &folder)
{
    std::map<QByteArray, QByteArray> videos;
    // An empty folder means the current directory, and the unique_ptr closes the listing on every
    // return.
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.isEmpty() ? "." : folder.constData()),
                                                       &::closedir);
    if (!listing)
        return videos;
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(listing.get())) {
        const QByteArray name(entry->d_name);
        if (IsLiveVideoName(name))
            names.push_back(name);
    }
    // Sorting byte-wise makes try_emplace keep the same name on every run: "IMG_1.MOV" wins over
    // "IMG_1.mov", because 'M' (0x4D) sorts before 'm' (0x6D).
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names)
        videos.try_emplace(name.left(name.size() - 4), name);
    return videos;
}

} // namespace

QList<QByteArray> FindLiveVideos(const QList<QByteArray> &photos, uint32_t decoder)
{
    QList<QByteArray> videos(photos.size());
    // Caches each folder's stem-to-video map by folder path, so a folder with many photos is
    // listed once.
    std::map<QByteArray, std::map<QByteArray, QByteArray>> folders;
    for (qsizetype index = 0; index < photos.size(); ++index) {
        const QByteArray &photo = photos[index];
        const QByteArray fileName = FileNameOf(photo);
        // Videos that appear among the photos keep an empty entry and are never paired themselves.
        if (IsLiveVideoName(fileName))
            continue;
        const QByteArray folder = FolderOf(photo);
        auto listed = folders.find(folder);
        if (listed == folders.end())
            listed = folders.emplace(folder, VideosIn(folder)).first;
        // The map lookup compares bytes exactly, so a photo stem that differs from the video's in
        // letter case does not pair.
        const auto video = listed->second.find(WithExtension(fileName, ""));
        if (video == listed->second.end())
            continue;
        const QByteArray path = JoinPath(folder, video->second);
        if (SameLiveContent(decoder, photo, path))
            videos[index] = path;
    }
    return videos;
}

bool SameLiveContent(uint32_t decoder, const QByteArray &photo, const QByteArray &video)
{
    const QByteArray fromVideo = VideoContentIdentifier(decoder, video);
    // A video without an identifier cannot contradict the photo, so the pair is accepted.
    if (fromVideo.isEmpty())
        return true;
    char identifier[128] = {};
    const int32_t result = corvexlib_contentIdentifier(decoder, photo.constData(), identifier, sizeof identifier);
    // The buffer starts zeroed, so an empty first byte means the photo gave no identifier. That
    // case, and a failed read, both accept the pair.
    if (!DecoderOutcome(result).Converted() || identifier[0] == '\0')
        return true;
    return fromVideo == identifier;
}

QByteArray VideoContentIdentifier(uint32_t decoder, const QByteArray &video)
{
    char identifier[256] = {};
    const int32_t result = corvexlib_videoContentIdentifier(decoder, video.constData(), identifier, sizeof identifier);
    return DecoderOutcome(result).Converted() ? QByteArray(identifier) : QByteArray();
}

bool RemuxToMp4(uint32_t decoder, const QByteArray &video, QByteArray *mp4)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    const int32_t result = corvexlib_remuxToMp4(decoder, video.constData(), &data, &size);
    // Ownership is taken right after the call, so the library's buffer is freed on every return,
    // the failing ones included.
    const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
    // An empty result counts as a failure, and so does one larger than a QByteArray can hold.
    if (!DecoderOutcome(result).Converted() || size == 0 || size > size_t(std::numeric_limits<qsizetype>::max()))
        return false;
    *mp4 = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    return true;
}

int CopyVideo(const QByteArray &video, const QByteArray &output)
{
    QFile source(PathText(video));
    // Falls back to EIO when the failed open left errno at 0.
    if (!source.open(QIODevice::ReadOnly))
        return errno != 0 ? errno : EIO;
    OutputFile target(output);
    if (!target.isOpen())
        return target.error();
    // Copies in 1 MiB chunks, so a long video never sits whole in memory.
    constexpr qint64 kChunk = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        // An empty chunk only signals failure when the device reports an error; otherwise the loop
        // sees atEnd next.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return EIO;
        if (!target.write(chunk))
            return target.error();
    }
    if (!target.commit())
        return target.error();
    // The time copy's result is ignored: the video is complete either way.
    CopyModificationTime(video, output);
    return 0;
}

PhotoOutcome ConvertLivePhoto(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                              const QByteArray &video, const QByteArray &videoOutput, const ConvertSettings &settings)
{
    if (MakesMotionPhoto(settings)) {
        QByteArray mp4;
        // When remuxing fails, the photo is still converted alone, and the note is set only if
        // that conversion succeeded.
        if (!RemuxToMp4(decoder, video, &mp4)) {
            PhotoOutcome outcome = ConvertPhoto(decoder, photo, output, settings);
            if (outcome.Converted())
                outcome.liveNote = LiveNote::VideoNotEmbedded;
            return outcome;
        }
        if (settings.keepFolderTree && !MakeFolders(FolderOf(output)))
            return PhotoOutcome::WriteFailed(errno);
        QByteArray jpeg;
        if (const PhotoOutcome made = DecoderJpeg(decoder, photo, settings, &jpeg); !made.Converted())
            return made;
        // An empty result means the JPEG's segments could not be read, so the plain JPEG is
        // written instead.
        QByteArray motion = MotionPhotoJpeg(jpeg, mp4);
        PhotoOutcome outcome;
        if (motion.isEmpty()) { // a JPEG whose segments this cannot place the XMP among
            motion = jpeg;
            outcome.liveNote = LiveNote::VideoNotEmbedded;
        }
        OutputFile file(output);
        if (!file.isOpen() || !file.write(motion) || !file.commit())
            return PhotoOutcome::WriteFailed(file.error());
        // A Motion Photo takes the photo's modification time, not the video's.
        CopyModificationTime(photo, output);
        return outcome;
    }
    PhotoOutcome outcome = ConvertPhoto(decoder, photo, output, settings);
    // Skips the copy in four cases: the photo failed, the settings keep no video beside, there is
    // no destination, or the video already sits at its destination, where a copy would overwrite
    // its own source.
    if (!outcome.Converted() || !VideoGoesBeside(settings) || videoOutput.isEmpty() || videoOutput == video)
        return outcome;
    // A failed copy leaves the photo converted and records the note and errno.
    if (const int error = CopyVideo(video, videoOutput); error != 0) {
        outcome.liveNote = LiveNote::VideoNotCopied;
        outcome.systemError = error;
    }
    return outcome;
}
