#include "convert/LivePhotos.h"

#include "convert/ConversionSteps.h"
#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "convert/MotionPhoto.h"
#include "convert/OutputFile.h"
#include "convert/PhotoConversion.h"
#include "corvex/api/corvex.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

bool VideoGoesBeside(const ConvertSettings &settings)
{
    if (IsPdf(settings.format))
        return false;
    return settings.live == LiveMode::Keep
           || (settings.live == LiveMode::Motion && settings.format != OutputFormat::Jpeg);
}

bool MakesMotionPhoto(const ConvertSettings &settings)
{
    return settings.live == LiveMode::Motion && settings.format == OutputFormat::Jpeg;
}

bool IsLiveVideoName(const QByteArray &fileName)
{
    return fileName.size() > 4 && fileName.right(4).toLower() == ".mov";
}

namespace {

// The videos of one folder by their stems; a stem with several (".MOV" and ".mov") gives
// the first in listing order, the same on every run of the same folder.
std::map<QByteArray, QByteArray> VideosIn(const QByteArray &folder)
{
    std::map<QByteArray, QByteArray> videos;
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
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names)
        videos.try_emplace(name.left(name.size() - 4), name);
    return videos;
}

struct InputCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input OpenVideo(const QByteArray &video)
{
    // A damaged video is a note in the outcome, not lines of libavformat's on the terminal.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, video.constData(), nullptr, nullptr) < 0)
        return {};
    return Input(context);
}

} // namespace

QList<QByteArray> FindLiveVideos(const QList<QByteArray> &photos, uint32_t decoder)
{
    QList<QByteArray> videos(photos.size());
    std::map<QByteArray, std::map<QByteArray, QByteArray>> folders;
    for (qsizetype index = 0; index < photos.size(); ++index) {
        const QByteArray &photo = photos[index];
        const QByteArray fileName = FileNameOf(photo);
        if (IsLiveVideoName(fileName))
            continue;
        const QByteArray folder = FolderOf(photo);
        auto listed = folders.find(folder);
        if (listed == folders.end())
            listed = folders.emplace(folder, VideosIn(folder)).first;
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
    const QByteArray fromVideo = VideoContentIdentifier(video);
    if (fromVideo.isEmpty())
        return true;
    char identifier[128] = {};
    const int32_t result = corvexlib_contentIdentifier(decoder, photo.constData(), identifier, sizeof identifier);
    if (!DecoderOutcome(result).Converted() || identifier[0] == '\0')
        return true;
    return fromVideo == identifier;
}

QByteArray VideoContentIdentifier(const QByteArray &video)
{
    const Input input = OpenVideo(video);
    if (!input)
        return {};
    const AVDictionaryEntry *entry = av_dict_get(input->metadata, "com.apple.quicktime.content.identifier", nullptr, 0);
    return entry ? QByteArray(entry->value) : QByteArray();
}

namespace {

// A seekable file in memory for the MP4 muxer, which goes back to fill in sizes.
struct MemoryFile
{
    QByteArray bytes;
    qint64 position = 0;
};

int WriteMemory(void *opaque, uint8_t *data, int size)
{
    auto *file = static_cast<MemoryFile *>(opaque);
    const qint64 end = file->position + size;
    if (end > file->bytes.size())
        file->bytes.resize(end);
    std::copy(data, data + size, file->bytes.data() + file->position);
    file->position = end;
    return size;
}

int64_t SeekMemory(void *opaque, int64_t offset, int whence)
{
    auto *file = static_cast<MemoryFile *>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return file->bytes.size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += file->position;
        break;
    case SEEK_END:
        offset += file->bytes.size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    file->position = offset;
    return offset;
}

struct OutputCloser
{
    void operator()(AVFormatContext *context) const
    {
        if (context->pb) {
            av_freep(&context->pb->buffer);
            avio_context_free(&context->pb);
        }
        avformat_free_context(context);
    }
};

struct PacketFree
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

} // namespace

bool RemuxToMp4(const QByteArray &video, QByteArray *mp4)
{
    const Input input = OpenVideo(video);
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0)
        return false;
    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mp4", nullptr) < 0 || !made)
        return false;
    const std::unique_ptr<AVFormatContext, OutputCloser> output(made);

    // Input stream number to output stream number; -1 for what an MP4 does not carry.
    std::vector<int> mapped(input->nb_streams, -1);
    int streams = 0;
    for (unsigned index = 0; index < input->nb_streams; ++index) {
        const AVStream *from = input->streams[index];
        const AVMediaType type = from->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (from->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        AVStream *to = avformat_new_stream(output.get(), nullptr);
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
            return false;
        // The MP4 muxer picks the tag, but keeps HEVC's "hvc1", which Apple's players need too.
        if (from->codecpar->codec_tag != MKTAG('h', 'v', 'c', '1'))
            to->codecpar->codec_tag = 0;
        to->time_base = from->time_base;
        mapped[index] = streams++;
    }
    if (streams == 0)
        return false;

    MemoryFile file;
    constexpr int kBufferSize = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (!buffer)
        return false;
    output->pb = avio_alloc_context(buffer, kBufferSize, 1, &file, nullptr, &WriteMemory, &SeekMemory);
    if (!output->pb) {
        av_free(buffer);
        return false;
    }
    if (avformat_write_header(output.get(), nullptr) < 0)
        return false;
    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        return false;
    for (;;) {
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return false;
        const int from = packet->stream_index;
        if (from < 0 || from >= int(mapped.size()) || mapped[size_t(from)] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const int to = mapped[size_t(from)];
        av_packet_rescale_ts(packet.get(), input->streams[from]->time_base, output->streams[to]->time_base);
        packet->stream_index = to;
        packet->pos = -1;
        if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
            return false;
    }
    if (av_write_trailer(output.get()) < 0)
        return false;
    avio_flush(output->pb);
    if (output->pb->error < 0 || file.bytes.isEmpty())
        return false;
    *mp4 = std::move(file.bytes);
    return true;
}

int CopyVideo(const QByteArray &video, const QByteArray &output)
{
    QFile source(PathText(video));
    if (!source.open(QIODevice::ReadOnly))
        return errno != 0 ? errno : EIO;
    OutputFile target(output);
    if (!target.isOpen())
        return target.error();
    constexpr qint64 kChunk = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return EIO;
        if (!target.write(chunk))
            return target.error();
    }
    if (!target.commit())
        return target.error();
    CopyModificationTime(video, output);
    return 0;
}

PhotoOutcome ConvertLivePhoto(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                              const QByteArray &video, const QByteArray &videoOutput, const ConvertSettings &settings)
{
    if (MakesMotionPhoto(settings)) {
        QByteArray mp4;
        if (!RemuxToMp4(video, &mp4)) {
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
        QByteArray motion = MotionPhotoJpeg(jpeg, mp4);
        PhotoOutcome outcome;
        if (motion.isEmpty()) { // a JPEG whose segments this cannot place the XMP among
            motion = jpeg;
            outcome.liveNote = LiveNote::VideoNotEmbedded;
        }
        OutputFile file(output);
        if (!file.isOpen() || !file.write(motion) || !file.commit())
            return PhotoOutcome::WriteFailed(file.error());
        CopyModificationTime(photo, output);
        return outcome;
    }
    PhotoOutcome outcome = ConvertPhoto(decoder, photo, output, settings);
    if (!outcome.Converted() || !VideoGoesBeside(settings) || videoOutput.isEmpty() || videoOutput == video)
        return outcome;
    if (const int error = CopyVideo(video, videoOutput); error != 0) {
        outcome.liveNote = LiveNote::VideoNotCopied;
        outcome.systemError = error;
    }
    return outcome;
}
