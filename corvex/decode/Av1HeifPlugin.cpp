/*
 * A libheif decoder plugin that decodes AV1 images with dav1d, which is loaded through LoadDav1d
 * when first asked for. libheif drives it through the function table at the end. DoesSupportFormat
 * ranks it, NewDecoder makes and opens one Dav1dHeifDecoder, PushData gathers the coded bytes,
 * DecodeImage turns them into a heif_image, and FreeDecoder deletes the decoder. Decoding moves
 * the gathered bytes into one dav1d buffer and pulls a single picture. Its planes are then copied
 * row by row into a YCbCr or monochrome heif_image that carries the sequence header's colour
 * description.
 */
#include "corvex/decode/Av1HeifPlugin.h"

#include "corvex/modules/Dav1dLoader.h"

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace corvex {

namespace {

// libheif's own dav1d decoder answers 150 and aom's 100; the highest answer wins.
constexpr int kPriority = 200;

// libheif's largest image (32768 x 32768), the limit its own dav1d decoder sets.
constexpr unsigned kFrameSizeLimit = 32768u * 32768u;

// heif_error holds only a pointer to its message, so every message is a static array that outlives
// any error returned.
constexpr char kOk[] = "Success";
constexpr char kOutOfMemory[] = "Out of memory";
constexpr char kNoDav1d[] = "dav1d could not be opened";
constexpr char kDecodeFailed[] = "dav1d could not decode the AV1 stream";
constexpr char kUnsupportedLayout[] = "Unsupported AV1 pixel layout";

heif_error Ok()
{
    return {heif_error_Ok, heif_suberror_Unspecified, kOk};
}

heif_error PluginError(const char *message)
{
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

heif_error OutOfMemory()
{
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kOutOfMemory};
}

struct HeifImageRelease
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct NclxFree
{
    void operator()(heif_color_profile_nclx *nclx) const { heif_nclx_color_profile_free(nclx); }
};
using HeifImagePtr = std::unique_ptr<heif_image, HeifImageRelease>;
using NclxPtr = std::unique_ptr<heif_color_profile_nclx, NclxFree>;

// Owns one dav1d picture. It is unreferenced on destruction only when getPicture filled it (ref
// set), so an error return before a picture came releases nothing. Copying is deleted so the
// reference is released once. The Dav1dLibrary must outlive it.
class Dav1dPictureRef
{
public:
    explicit Dav1dPictureRef(const Dav1dLibrary &dav1d) : m_dav1d(dav1d) {}
    ~Dav1dPictureRef()
    {
        if (m_picture.ref != nullptr)
            m_dav1d.pictureUnref(&m_picture);
    }
    Dav1dPictureRef(const Dav1dPictureRef &) = delete;
    Dav1dPictureRef &operator=(const Dav1dPictureRef &) = delete;

    Dav1dPicture *get() { return &m_picture; }
    const Dav1dPicture &operator*() const { return m_picture; }

private:
    const Dav1dLibrary &m_dav1d;
    Dav1dPicture m_picture{};
};

// One per coded image (every grid tile and alpha image gets its own): libheif may decode
// them on several threads at once, so nothing here is shared.
class Dav1dHeifDecoder
{
public:
    explicit Dav1dHeifDecoder(const Dav1dLibrary &dav1d) : m_dav1d(dav1d) {}
    // m_data holds whatever of the stream dav1d has not consumed; it is released before the
    // context is closed.
    ~Dav1dHeifDecoder()
    {
        m_dav1d.dataUnref(&m_data);
        if (m_context != nullptr)
            m_dav1d.close(&m_context);
    }
    Dav1dHeifDecoder(const Dav1dHeifDecoder &) = delete;
    Dav1dHeifDecoder &operator=(const Dav1dHeifDecoder &) = delete;

    // The frame size limit bounds what dav1d allocates for one frame. all_layers = 0 makes dav1d
    // output only the highest spatial layer, so one picture comes per image. NewDecoder reports
    // false as kNoDav1d.
    bool open()
    {
        Dav1dSettings settings;
        m_dav1d.defaultSettings(&settings);
        settings.frame_size_limit = kFrameSizeLimit;
        settings.all_layers = 0;
        // What dav1d finds wrong reaches libheif as an error; nothing goes to stderr,
        // which other threads (the command line's progress) write at the same time.
        settings.logger.callback = nullptr;
        return m_dav1d.open(&m_context, &settings) == 0 && m_context != nullptr;
    }

    // Bytes are only gathered here, chunk after chunk into one stream; dav1d sees them first in
    // decode.
    heif_error push(const void *data, size_t size)
    {
        const auto *bytes = static_cast<const uint8_t *>(data);
        try {
            m_stream.insert(m_stream.end(), bytes, bytes + size);
        } catch (const std::bad_alloc &) {
            return OutOfMemory();
        }
        return Ok();
    }

    void setStrict(bool strict) { m_strict = strict; }

    heif_error decode(heif_image **outImage);

private:
    heif_error decodePicture(Dav1dPictureRef &picture);
    heif_error attachColourDescription(const Dav1dSequenceHeader &sequence, heif_image *image) const;

    const Dav1dLibrary &m_dav1d;
    Dav1dContext *m_context = nullptr;
    Dav1dData m_data{};
    std::vector<uint8_t> m_stream;
    bool m_strict = false;
};

// The same calls in the same order as libheif's own dav1d decoder: the data sent, then
// pictures asked for until one comes, once more after all data went in.
heif_error Dav1dHeifDecoder::decodePicture(Dav1dPictureRef &picture)
{
    // The whole stream goes into one dav1d buffer. m_stream is then freed by swapping with an
    // empty vector (clear would keep its capacity), so the coded bytes are not held twice while
    // dav1d decodes.
    uint8_t *buffer = m_dav1d.dataCreate(&m_data, m_stream.size());
    if (buffer == nullptr)
        return OutOfMemory();
    if (!m_stream.empty())
        std::memcpy(buffer, m_stream.data(), m_stream.size());
    std::vector<uint8_t>().swap(m_stream);
    bool flushed = false;
    for (;;) {
        const int sent = m_dav1d.sendData(m_context, &m_data);
        // EAGAIN from sendData only means dav1d's input queue is full until a picture is taken
        // out; any other negative answer fails the decode.
        if (sent < 0 && sent != DAV1D_ERR(EAGAIN))
            return PluginError(kDecodeFailed);
        const int got = m_dav1d.getPicture(m_context, picture.get());
        // getPicture answers EAGAIN while no picture is ready. While data remains, the loop just
        // sends again. The first EAGAIN after m_data.sz reached 0 sets flushed and grants one more
        // round. A further EAGAIN then falls to got < 0 and fails, so the loop cannot spin
        // forever.
        if (!flushed && got == DAV1D_ERR(EAGAIN)) {
            if (m_data.sz == 0)
                flushed = true;
            continue;
        }
        if (got < 0)
            return PluginError(kDecodeFailed);
        return Ok();
    }
}

// The colour description of the stream's sequence header, as libheif's own decoder gives it.
heif_error Dav1dHeifDecoder::attachColourDescription(const Dav1dSequenceHeader &sequence, heif_image *image) const
{
    // NclxPtr frees the profile on every return. A code point a setter rejects fails the decode
    // under strict decoding; otherwise it becomes a warning on the image and the other settings
    // stay.
    NclxPtr nclx(heif_nclx_color_profile_alloc());
    if (!nclx)
        return OutOfMemory();
    const heif_error results[] = {
        heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(sequence.pri)),
        heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), uint16_t(sequence.trc)),
        heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(sequence.mtrx)),
    };
    for (const heif_error &result : results) {
        if (result.code == heif_error_Ok)
            continue;
        if (m_strict)
            return result;
        heif_image_add_decoding_warning(image, result);
    }
    // dav1d's color_range is nonzero for full range, which becomes nclx's flag 1.
    nclx->full_range_flag = sequence.color_range != 0 ? 1 : 0;
    heif_image_set_nclx_color_profile(image, nclx.get());
    return Ok();
}

// *outImage is nulled first so that every failure leaves libheif no image. HeifImagePtr releases a
// partly built image on each error return; only release() at the end hands it over.
heif_error Dav1dHeifDecoder::decode(heif_image **outImage)
{
    *outImage = nullptr;
    Dav1dPictureRef picture(m_dav1d);
    heif_error error = decodePicture(picture);
    if (error.code != heif_error_Ok)
        return error;
    const Dav1dPicture &frame = *picture;
    // The colour description is read from the sequence header, so a picture without one is treated
    // as a failed decode.
    if (frame.seq_hdr == nullptr)
        return PluginError(kDecodeFailed);

    heif_colorspace colorspace = heif_colorspace_YCbCr;
    heif_chroma chroma;
    // dav1d's layout picks libheif's chroma; I400 is grey, with one plane in a monochrome
    // colourspace.
    switch (frame.p.layout) {
    case DAV1D_PIXEL_LAYOUT_I420:
        chroma = heif_chroma_420;
        break;
    case DAV1D_PIXEL_LAYOUT_I422:
        chroma = heif_chroma_422;
        break;
    case DAV1D_PIXEL_LAYOUT_I444:
        chroma = heif_chroma_444;
        break;
    case DAV1D_PIXEL_LAYOUT_I400:
        chroma = heif_chroma_monochrome;
        colorspace = heif_colorspace_monochrome;
        break;
    default:
        return PluginError(kUnsupportedLayout);
    }

    heif_image *created = nullptr;
    error = heif_image_create(frame.p.w, frame.p.h, colorspace, chroma, &created);
    HeifImagePtr image(created);
    if (error.code != heif_error_Ok)
        return error;
    error = attachColourDescription(*frame.seq_hdr, image.get());
    if (error.code != heif_error_Ok)
        return error;

    static constexpr heif_channel kChannels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int planes = chroma == heif_chroma_monochrome ? 1 : 3;
    const int bitDepth = frame.p.bpc;
    // 8 bits take one byte per sample, 10 and 12 take two ((10 + 7) / 8 = 2), as dav1d stores
    // them.
    const size_t bytesPerSample = size_t(bitDepth + 7) / 8;
    for (int plane = 0; plane < planes; ++plane) {
        int width = frame.p.w, height = frame.p.h;
        // Chroma planes of 4:2:0 halve both sides and those of 4:2:2 only the width, rounding up:
        // a 101 x 75 4:2:0 picture has 51 x 38 chroma planes.
        if (plane > 0 && chroma != heif_chroma_444) {
            width = (width + 1) / 2;
            if (chroma == heif_chroma_420)
                height = (height + 1) / 2;
        }
        error = heif_image_add_plane(image.get(), kChannels[plane], width, height, bitDepth);
        if (error.code != heif_error_Ok)
            return error;
        int destinationStride = 0;
        uint8_t *destination = heif_image_get_plane(image.get(), kChannels[plane], &destinationStride);
        if (destination == nullptr)
            return OutOfMemory();
        const auto *source = static_cast<const uint8_t *>(frame.data[plane]);
        // dav1d gives one stride for luma (stride[0]) and one shared by both chroma planes
        // (stride[1]).
        const ptrdiff_t sourceStride = frame.stride[plane > 0 ? 1 : 0];
        const size_t rowBytes = size_t(width) * bytesPerSample;
        // The copy goes row by row because the two strides differ; each row copies only its width
        // in bytes, not the padding.
        for (int row = 0; row < height; ++row)
            std::memcpy(destination + ptrdiff_t(row) * destinationStride, source + row * sourceStride, rowBytes);
    }
    *outImage = image.release();
    return Ok();
}

const char *PluginName()
{
    return "dav1d without its logger";
}

// 0 tells libheif the format is not taken. This includes AV1 when dav1d cannot be loaded, which
// leaves libheif's own decoders.
int DoesSupportFormat(heif_compression_format format)
{
    if (format != heif_compression_AV1)
        return 0;
    // libheif asks only when it has an AV1 image to decode: a HEIC photo never opens dav1d.
    return LoadDav1d() != nullptr ? kPriority : 0;
}

// nothrow turns a failed allocation into an OutOfMemory error instead of an exception thrown into
// libheif's C code. *decoder is set only on success.
heif_error NewDecoder(void **decoder)
{
    const Dav1dLibrary *dav1d = LoadDav1d();
    if (dav1d == nullptr)
        return PluginError(kNoDav1d);
    auto created = std::unique_ptr<Dav1dHeifDecoder>(new (std::nothrow) Dav1dHeifDecoder(*dav1d));
    if (!created)
        return OutOfMemory();
    if (!created->open())
        return PluginError(kNoDav1d);
    *decoder = created.release();
    return Ok();
}

// The unique_ptr deletes the decoder, whose destructor releases the data and closes dav1d's
// context.
void FreeDecoder(void *decoder)
{
    std::unique_ptr<Dav1dHeifDecoder> owned(static_cast<Dav1dHeifDecoder *>(decoder));
}

void SetStrictDecoding(void *decoder, int strict)
{
    static_cast<Dav1dHeifDecoder *>(decoder)->setStrict(strict != 0);
}

heif_error PushData(void *decoder, const void *data, size_t size)
{
    return static_cast<Dav1dHeifDecoder *>(decoder)->push(data, size);
}

heif_error DecodeImage(void *decoder, heif_image **outImage)
{
    return static_cast<Dav1dHeifDecoder *>(decoder)->decode(outImage);
}

// The fields in order are version, name, init and deinit (none here), support check, new, free,
// push, decode, strict and id.
const heif_decoder_plugin kDav1dHeifPlugin = {
    3,           PluginName, nullptr,     nullptr,           DoesSupportFormat,   NewDecoder,
    FreeDecoder, PushData,   DecodeImage, SetStrictDecoding, kDav1dHeifDecoderId,
};

} // namespace

bool RegisterDav1dHeifDecoder()
{
    // libheif keeps plugins in a set, so registering again after a new heif_init() is harmless.
    return heif_register_decoder_plugin(&kDav1dHeifPlugin).code == heif_error_Ok;
}

} // namespace corvex
