/*
 * Implements the movie module's two functions with libavformat: reading one QuickTime metadata
 * key, and copying a video's picture and sound packets, unchanged, into an MP4 built in memory.
 * Both open the file through OpenVideo, whose handle closes itself on every return. The remux
 * writes through a custom AVIO context whose callbacks, WriteMemory and SeekMemory, grow and move
 * within a MemoryFile, so the muxer can go back into bytes it has already written; the vector
 * reaches the caller only after the trailer and the flush succeed.
 */
#include "corvex/modules/MovieModule.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

struct InputCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Returns an empty handle when the file cannot be opened, which both callers test before use.
Input OpenVideo(const char *video)
{
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, video, nullptr, nullptr) < 0)
        return {};
    return Input(context);
}

// A seekable file in memory for the MP4 muxer, which goes back to fill in sizes.
struct MemoryFile
{
    std::vector<uint8_t> bytes;
    int64_t position = 0;
};

// Writes at the current position, growing the vector when the write runs past its end; after a
// seek back it overwrites in place. Example: 100 bytes, position 40 and size 80 give 120 bytes and
// position 120.
int WriteMemory(void *opaque, uint8_t *data, int size)
{
    auto *file = static_cast<MemoryFile *>(opaque);
    const int64_t end = file->position + size;
    if (end > int64_t(file->bytes.size()))
        file->bytes.resize(size_t(end));
    std::copy(data, data + size, file->bytes.begin() + file->position);
    file->position = end;
    return size;
}

// Returns the new position, or the size for AVSEEK_SIZE; the AVSEEK_FORCE bit is masked off so it
// does not hide the whence value.
int64_t SeekMemory(void *opaque, int64_t offset, int whence)
{
    auto *file = static_cast<MemoryFile *>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return int64_t(file->bytes.size());
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += file->position;
        break;
    case SEEK_END:
        offset += int64_t(file->bytes.size());
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A position past the end is accepted: the next write's resize fills the gap with zeros.
    if (offset < 0)
        return AVERROR(EINVAL);
    file->position = offset;
    return offset;
}

struct OutputCloser
{
    // The buffer is freed through pb->buffer, then the AVIO context, before the format context,
    // since avformat_free_context does not release a custom pb.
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

// Opens the file only for its container metadata; a missing key still succeeds, with an empty
// identifier.
bool ContentIdentifier(const char *video, std::string &identifier)
{
    const Input input = OpenVideo(video);
    if (!input)
        return false;
    const AVDictionaryEntry *entry = av_dict_get(input->metadata, "com.apple.quicktime.content.identifier", nullptr, 0);
    identifier = entry ? entry->value : "";
    return true;
}

bool RemuxToMp4(const char *video, std::vector<uint8_t> &mp4)
{
    const Input input = OpenVideo(video);
    // avformat_find_stream_info fills in codec parameters that the stream headers may lack, before
    // they are copied to the output.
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
        // A cover picture is a video stream with this flag; it is left out like data and subtitle
        // streams.
        if (from->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        AVStream *to = avformat_new_stream(output.get(), nullptr);
        // Returning here frees the output and every stream added so far through OutputCloser.
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
            return false;
        // The MP4 muxer picks the tag, but keeps HEVC's "hvc1", which Apple's players need too.
        if (from->codecpar->codec_tag != MKTAG('h', 'v', 'c', '1'))
            to->codecpar->codec_tag = 0;
        // Only a request: avformat_write_header may change it, which is why packets are rescaled
        // to the output stream's time base later.
        to->time_base = from->time_base;
        // Example: input streams video, data and audio map to 0, -1 and 1.
        mapped[index] = streams++;
    }
    if (streams == 0)
        return false;

    MemoryFile file;
    constexpr int kBufferSize = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (!buffer)
        return false;
    // Write flag 1 and a seek callback with no read callback; from here OutputCloser owns both the
    // buffer and the context.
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
        // Also guards against streams the demuxer adds while reading, which mapped was not sized
        // for.
        if (from < 0 || from >= int(mapped.size()) || mapped[size_t(from)] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const int to = mapped[size_t(from)];
        av_packet_rescale_ts(packet.get(), input->streams[from]->time_base, output->streams[to]->time_base);
        packet->stream_index = to;
        // A byte position in the input has no meaning in the output; -1 marks it unknown.
        packet->pos = -1;
        // This call takes over the packet's data and leaves the packet blank for the next
        // av_read_frame.
        if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
            return false;
    }
    if (av_write_trailer(output.get()) < 0)
        return false;
    // Up to 64 KiB may still sit in the AVIO buffer; flushing moves it into file.bytes before they
    // are taken.
    avio_flush(output->pb);
    if (output->pb->error < 0 || file.bytes.empty())
        return false;
    mp4 = std::move(file.bytes);
    return true;
}

extern "C" __attribute__((visibility("default"))) const corvex::MovieModule *corvex_movie_module()
{
    // A damaged video reaches the caller as a failure; libavformat's own messages would
    // reach the terminal.
    av_log_set_level(AV_LOG_QUIET);
    // A static table built on the first call; its address stays valid because the module is never
    // closed.
    static const corvex::MovieModule module{&ContentIdentifier, &RemuxToMp4};
    return &module;
}
