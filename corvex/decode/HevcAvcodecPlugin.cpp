#include "corvex/decode/HevcAvcodecPlugin.h"

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// libde265 registers itself with priority 100; the highest answer wins.
constexpr int kPriority = 120;

std::atomic<bool> decoderEnabled{true};

constexpr char kOk[] = "Success";
constexpr char kTruncatedNal[] = "NAL unit length exceeds the data";
constexpr char kOutOfMemory[] = "Out of memory";
constexpr char kDecodeFailed[] = "libavcodec could not decode the HEVC stream";
constexpr char kNoPicture[] = "libavcodec produced no picture";
constexpr char kUnsupportedFormat[] = "Unsupported HEVC sample format";

heif_error Ok()
{
    return {heif_error_Ok, heif_suberror_Unspecified, kOk};
}

heif_error PluginError(heif_suberror_code subcode, const char *message)
{
    return {heif_error_Decoder_plugin_error, subcode, message};
}

struct CodecContextFree
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketFree
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct HeifImageRelease
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct NclxFree
{
    void operator()(heif_color_profile_nclx *nclx) const { heif_nclx_color_profile_free(nclx); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using HeifImagePtr = std::unique_ptr<heif_image, HeifImageRelease>;
using NclxPtr = std::unique_ptr<heif_color_profile_nclx, NclxFree>;

// One per image (every grid tile gets its own): libheif may decode tiles on several
// threads at once, so nothing here is shared.
struct AvcodecDecoder
{
    std::vector<uint8_t> annexB; // the NAL units with start codes, as libavcodec parses them
    bool strict = false;
};

const char *PluginName()
{
    return "FFmpeg libavcodec HEVC decoder";
}

int DoesSupportFormat(heif_compression_format format)
{
    if (format != heif_compression_HEVC || !decoderEnabled.load(std::memory_order_relaxed))
        return 0;
    return kPriority;
}

heif_error NewDecoder(void **decoder)
{
    auto created = std::unique_ptr<AvcodecDecoder>(new (std::nothrow) AvcodecDecoder);
    if (!created)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kOutOfMemory};
    *decoder = created.release();
    return Ok();
}

void FreeDecoder(void *decoder)
{
    std::unique_ptr<AvcodecDecoder> owned(static_cast<AvcodecDecoder *>(decoder));
}

void SetStrictDecoding(void *decoder, int strict)
{
    static_cast<AvcodecDecoder *>(decoder)->strict = strict != 0;
}

// libheif hands over the hvcC parameter sets and then the image data, each NAL unit
// preceded by a 4-byte big-endian length (what libheif writes for the headers and what
// every HEIC writer uses for the data).
heif_error PushData(void *decoder, const void *data, size_t size)
{
    static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
    auto &stream = static_cast<AvcodecDecoder *>(decoder)->annexB;
    const auto *bytes = static_cast<const uint8_t *>(data);
    try {
        stream.reserve(stream.size() + size + 16);
        size_t position = 0;
        while (position < size) {
            if (size - position < 4)
                return PluginError(heif_suberror_End_of_data, kTruncatedNal);
            const size_t nalSize = (size_t(bytes[position]) << 24) | (size_t(bytes[position + 1]) << 16)
                                   | (size_t(bytes[position + 2]) << 8) | size_t(bytes[position + 3]);
            position += 4;
            if (nalSize > size - position)
                return PluginError(heif_suberror_End_of_data, kTruncatedNal);
            stream.insert(stream.end(), std::begin(kStartCode), std::end(kStartCode));
            stream.insert(stream.end(), bytes + position, bytes + position + nalSize);
            position += nalSize;
        }
    } catch (const std::bad_alloc &) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kOutOfMemory};
    }
    return Ok();
}

struct SampleLayout
{
    heif_colorspace colorspace;
    heif_chroma chroma;
    int planes;
    int bitDepth;
};

// Only planar little-endian formats without alpha, all planes of one depth: what the
// HEVC decoder gives for 4:0:0, 4:2:0, 4:2:2 and 4:4:4 (GBR when the matrix is identity,
// whose planes are still the coded Y, Cb, Cr in that order).
bool LayoutOf(AVPixelFormat format, SampleLayout &layout)
{
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor)
        return false;
    const auto unwanted = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM
                          | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_FLOAT;
    if ((descriptor->flags & unwanted)
        || !((descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) || descriptor->nb_components == 1))
        return false;
    const int depth = descriptor->comp[0].depth;
    if (depth < 8 || depth > 16)
        return false;
    unsigned planesSeen = 0;
    for (int component = 0; component < descriptor->nb_components; ++component) {
        const AVComponentDescriptor &described = descriptor->comp[component];
        if (described.depth != depth || described.shift != 0 || described.offset != 0
            || described.step != (depth > 8 ? 2 : 1))
            return false;
        planesSeen |= 1u << described.plane;
    }
    if (planesSeen != (1u << descriptor->nb_components) - 1)
        return false;
    if (descriptor->nb_components == 1) {
        layout = {heif_colorspace_monochrome, heif_chroma_monochrome, 1, depth};
        return true;
    }
    if (descriptor->nb_components != 3)
        return false;
    const int shiftX = descriptor->log2_chroma_w;
    const int shiftY = descriptor->log2_chroma_h;
    heif_chroma chroma;
    if (shiftX == 1 && shiftY == 1)
        chroma = heif_chroma_420;
    else if (shiftX == 1 && shiftY == 0)
        chroma = heif_chroma_422;
    else if (shiftX == 0 && shiftY == 0)
        chroma = heif_chroma_444;
    else
        return false;
    layout = {heif_colorspace_YCbCr, chroma, 3, depth};
    return true;
}

// libheif reads the matrix and range of the YCbCr samples from here, as libde265's
// plugin reports them from the stream's VUI.
heif_error AttachColourDescription(const AVFrame &frame, heif_image *image, bool strict)
{
    NclxPtr nclx(heif_nclx_color_profile_alloc());
    if (!nclx)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kOutOfMemory};
    const heif_error results[] = {
        heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(frame.color_primaries)),
        heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), uint16_t(frame.color_trc)),
        heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(frame.colorspace)),
    };
    for (const heif_error &result : results) {
        if (result.code == heif_error_Ok)
            continue;
        if (strict)
            return result;
        heif_image_add_decoding_warning(image, result);
    }
    nclx->full_range_flag = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    return heif_image_set_nclx_color_profile(image, nclx.get());
}

heif_error CopyFrame(const AVFrame &frame, bool strict, heif_image **outImage)
{
    SampleLayout layout{};
    if (frame.width <= 0 || frame.height <= 0 || !LayoutOf(AVPixelFormat(frame.format), layout))
        return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion, kUnsupportedFormat};

    heif_image *created = nullptr;
    heif_error error = heif_image_create(frame.width, frame.height, layout.colorspace, layout.chroma, &created);
    HeifImagePtr image(created);
    if (error.code != heif_error_Ok)
        return error;

    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    static constexpr heif_channel kChannels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const size_t bytesPerSample = layout.bitDepth > 8 ? 2 : 1;
    for (int plane = 0; plane < layout.planes; ++plane) {
        const int shiftX = plane ? descriptor->log2_chroma_w : 0;
        const int shiftY = plane ? descriptor->log2_chroma_h : 0;
        const int width = AV_CEIL_RSHIFT(frame.width, shiftX);
        const int height = AV_CEIL_RSHIFT(frame.height, shiftY);
        error = heif_image_add_plane(image.get(), kChannels[plane], width, height, layout.bitDepth);
        if (error.code != heif_error_Ok)
            return error;
        int destinationStride = 0;
        uint8_t *destination = heif_image_get_plane(image.get(), kChannels[plane], &destinationStride);
        if (!destination)
            return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kOutOfMemory};
        const uint8_t *source = frame.data[plane];
        const size_t rowBytes = size_t(width) * bytesPerSample;
        for (int row = 0; row < height; ++row) {
            std::memcpy(destination + ptrdiff_t(row) * destinationStride,
                        source + ptrdiff_t(row) * frame.linesize[plane], rowBytes);
        }
    }

    error = AttachColourDescription(frame, image.get(), strict);
    if (error.code != heif_error_Ok)
        return error;
    *outImage = image.release();
    return Ok();
}

heif_error DecodeImage(void *decoderHandle, heif_image **outImage)
{
    auto &decoder = *static_cast<AvcodecDecoder *>(decoderHandle);
    *outImage = nullptr;
    if (decoder.annexB.empty())
        return PluginError(heif_suberror_End_of_data, kNoPicture);
    const AvFramePtr frame = DecodeHevcPicture(decoder.annexB.data(), decoder.annexB.size());
    std::vector<uint8_t>().swap(decoder.annexB);
    if (!frame)
        return PluginError(heif_suberror_Unspecified, kDecodeFailed);
    return CopyFrame(*frame, decoder.strict, outImage);
}

const heif_decoder_plugin kAvcodecHevcPlugin = {
    3,           PluginName, nullptr,     nullptr,           DoesSupportFormat, NewDecoder,
    FreeDecoder, PushData,   DecodeImage, SetStrictDecoding, "avcodec",
};

} // namespace

void AvFrameFree::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

namespace {

// Single-threaded decoder contexts kept for the next tile or photo of this process: opening
// one costs more than decoding a small tile. Contexts with slice threads are not kept, so
// that no idle threads outlive a conversion.
class ContextPool
{
public:
    CodecContextPtr take()
    {
        std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return nullptr;
        CodecContextPtr context = std::move(m_free.back());
        m_free.pop_back();
        return context;
    }

    void give(CodecContextPtr context)
    {
        std::lock_guard lock(m_mutex);
        if (m_free.size() < kKept)
            m_free.push_back(std::move(context));
    }

private:
    static constexpr size_t kKept = 8;
    std::mutex m_mutex;
    std::vector<CodecContextPtr> m_free;
};

ContextPool &Pool()
{
    static ContextPool pool;
    return pool;
}

CodecContextPtr OpenContext(const AVCodec *codec, int threads)
{
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    // Grid tiles are already decoded in parallel by the caller; a single intra picture
    // gains nothing from frame threads, and extra threads per tile only cost.
    context->thread_count = threads;
    context->thread_type = FF_THREAD_SLICE;
    // Any doubt about the stream ends in an error, so the caller can retry with libde265
    // instead of getting a concealed picture.
    context->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

} // namespace

AvFramePtr DecodeHevcPicture(const uint8_t *annexB, size_t size, int64_t maxPixels, int sliceThreads)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec || size == 0 || size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return nullptr;
    const int threads = std::max(sliceThreads, 1);
    const bool pooled = threads == 1;
    CodecContextPtr context = pooled ? Pool().take() : nullptr;
    if (context)
        avcodec_flush_buffers(context.get()); // the last picture's end of stream undone
    else
        context = OpenContext(codec, threads);
    PacketPtr packet(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    if (!context || !packet || !frame)
        return nullptr;
    context->max_pixels = maxPixels > 0 ? maxPixels : INT_MAX; // INT_MAX: libavcodec's own default
    if (av_new_packet(packet.get(), int(size)) < 0)
        return nullptr;
    std::memcpy(packet->data, annexB, size);

    if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_send_packet(context.get(), nullptr) < 0)
        return nullptr;
    if (avcodec_receive_frame(context.get(), frame.get()) < 0)
        return nullptr;
    if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags)
        return nullptr;
    // Only a context that decoded cleanly is used again.
    if (pooled)
        Pool().give(std::move(context));
    return frame;
}

bool RegisterAvcodecHevcDecoder()
{
    if (!avcodec_find_decoder(AV_CODEC_ID_HEVC))
        return false;
    // Failures reach the caller as heif_error; libavcodec's own messages would only
    // clutter the terminal of a desktop program (and it is this process's only user).
    av_log_set_level(AV_LOG_QUIET);
    // libheif keeps plugins in a set, so registering again after a new heif_init() is harmless.
    return heif_register_decoder_plugin(&kAvcodecHevcPlugin).code == heif_error_Ok;
}

void SetAvcodecHevcDecoderEnabled(bool enabled)
{
    decoderEnabled.store(enabled, std::memory_order_relaxed);
}
