#include "corvex/corvex.h"

#include "corvex/AvcodecModule.h"
#include "corvex/DeepRgb.h"
#include "corvex/ExifBlock.h"
#include "corvex/HeifBoxes.h"
#include "corvex/HevcDirect.h"
#include "corvex/HevcLibde265.h"
#include "corvex/IccProfile.h"
#include "corvex/JpegWriter.h"
#include "corvex/LibheifLoader.h"
#include "corvex/Outcome.h"
#include "corvex/PendingFile.h"
#include "corvex/PngWriter.h"
#include "corvex/ToneMap.h"
#include "corvex/YccRgbRows.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace corvex {
namespace {

// Real photos reach 200 megapixels (12240 x 16320). These bounds keep what a tiny file can
// make the decoder allocate under a gigabyte: one side at most 20000, at most 220 MP.
constexpr int kMaxSide = 20000;
constexpr int64_t kMaxPixels = 220'000'000;

// Photos from this size on decode faster with libavcodec on both cores, worth loading it;
// smaller ones decode with libde265.
constexpr int64_t kAvcodecFromPixels = 2'000'000;

struct HeifContextFree
{
    void operator()(heif_context *p) const { heif_context_free(p); }
};
struct HeifHandleFree
{
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
};
struct HeifImageFree
{
    void operator()(heif_image *p) const { heif_image_release(p); }
};
struct HeifOptionsFree
{
    void operator()(heif_decoding_options *p) const { heif_decoding_options_free(p); }
};
struct HeifNclxFree
{
    void operator()(heif_color_profile_nclx *p) const { heif_nclx_color_profile_free(p); }
};
struct FileClose
{
    void operator()(std::FILE *p) const { std::fclose(p); }
};
using ContextPtr = std::unique_ptr<heif_context, HeifContextFree>;
using HandlePtr = std::unique_ptr<heif_image_handle, HeifHandleFree>;
using ImagePtr = std::unique_ptr<heif_image, HeifImageFree>;
using OptionsPtr = std::unique_ptr<heif_decoding_options, HeifOptionsFree>;
using NclxPtr = std::unique_ptr<heif_color_profile_nclx, HeifNclxFree>;
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// ---- handles -------------------------------------------------------------------------

struct HandleSettings
{
    bool keepExif = true;
};

class HandleRegistry
{
public:
    uint32_t open()
    {
        std::lock_guard lock(m_mutex);
        uint32_t handle = m_nextHandle++;
        if (handle == 0)
            handle = m_nextHandle++;
        m_handles.emplace(handle, HandleSettings{});
        return handle;
    }

    void close(uint32_t handle)
    {
        std::lock_guard lock(m_mutex);
        if (m_handles.erase(handle) == 0 || !m_handles.empty() || !m_libheifInUse)
            return;
        // heif_deinit of the last user drops every decoder plugin: the next photo that
        // needs ours registers it again.
        heif_deinit();
        m_libheifInUse = false;
        m_avcodecRegistered = false;
    }

    bool find(uint32_t handle, HandleSettings *settings) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_handles.find(handle);
        if (it == m_handles.end())
            return false;
        *settings = it->second;
        return true;
    }

    void setKeepExif(uint32_t handle, bool keep)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_handles.find(handle);
        if (it != m_handles.end())
            it->second.keepExif = keep;
    }

    bool avcodecRegistered() const
    {
        std::lock_guard lock(m_mutex);
        return m_avcodecRegistered;
    }

    // Loads libheif the first time a photo needs it, and keeps it initialised while any
    // handle is open; whether it can be used.
    bool useLibheif()
    {
        std::lock_guard lock(m_mutex);
        return useLibheifLocked();
    }

    // Loads the libavcodec module and registers its decoder with libheif the first time a
    // photo needs it; whether it is registered.
    bool useAvcodec()
    {
        std::lock_guard lock(m_mutex);
        if (m_avcodecRegistered || !useLibheifLocked())
            return m_avcodecRegistered;
        if (const AvcodecModule *module = LoadAvcodecModule()) {
            // libheif's plugin list is not guarded: nobody decodes while it changes.
            const std::unique_lock decoders(DecoderListLock());
            m_avcodecRegistered = module->registerDecoder();
        }
        return m_avcodecRegistered;
    }

    // Held shared by every libheif decode, exclusively while a decoder plugin is added.
    static std::shared_mutex &DecoderListLock()
    {
        static std::shared_mutex lock;
        return lock;
    }

private:
    bool useLibheifLocked()
    {
        if (!m_libheifInUse && !m_handles.empty() && LoadLibheif()) {
            heif_init(nullptr);
            m_libheifInUse = true;
        }
        return m_libheifInUse;
    }

    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, HandleSettings> m_handles;
    uint32_t m_nextHandle = 1;
    bool m_libheifInUse = false;
    bool m_avcodecRegistered = false;
};

HandleRegistry &Registry()
{
    static HandleRegistry registry;
    return registry;
}

// The libavcodec decoder is switched off while any thread retries with libde265.
class Libde265Only
{
public:
    Libde265Only()
    {
        std::lock_guard lock(s_mutex);
        const AvcodecModule *module = LoadedAvcodecModule();
        if (s_users++ == 0 && module != nullptr)
            module->setDecoderEnabled(false);
    }
    ~Libde265Only()
    {
        std::lock_guard lock(s_mutex);
        const AvcodecModule *module = LoadedAvcodecModule();
        if (--s_users == 0 && module != nullptr)
            module->setDecoderEnabled(true);
    }
    Libde265Only(const Libde265Only &) = delete;
    Libde265Only &operator=(const Libde265Only &) = delete;

private:
    static inline std::mutex s_mutex;
    static inline int s_users = 0;
};

// ---- photo facts ------------------------------------------------------------------------

ExifBlock ReadExif(heif_image_handle *handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > (64u << 20))
        return {};
    std::vector<uint8_t> data(size);
    if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
        return {};
    return ParseHeifExif(data.data(), data.size());
}

NclxPtr ReadNclx(heif_image_handle *handle)
{
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        return nullptr;
    return NclxPtr(nclx);
}

// The profile that tells viewers how to show the pixels: the photo's own ICC profile when
// it is sound, else one built from a non-sRGB nclx description, else none (sRGB).
std::vector<uint8_t> ColourProfile(const uint8_t *iccData, size_t iccSize, const std::optional<NclxColour> &nclx)
{
    if (iccData != nullptr && iccSize > 0 && iccSize < (16u << 20)) {
        std::vector<uint8_t> icc = ValidatedIccProfile(iccData, iccSize);
        if (!icc.empty())
            return icc;
    }
    if (!nclx)
        return {};
    const NclxColour &colour = *nclx;
    if (colour.redY <= 0 || colour.greenY <= 0 || colour.blueY <= 0 || colour.whiteY <= 0 || IsSrgbLike(colour))
        return {};
    return BuildIccProfile(colour);
}

NclxColour NclxColourOf(const heif_color_profile_nclx &nclx)
{
    return NclxColour{nclx.color_primary_red_x,   nclx.color_primary_red_y,   nclx.color_primary_green_x,
                      nclx.color_primary_green_y, nclx.color_primary_blue_x,  nclx.color_primary_blue_y,
                      nclx.color_primary_white_x, nclx.color_primary_white_y, int(nclx.transfer_characteristics)};
}

std::vector<uint8_t> ColourProfile(heif_image_handle *handle, const heif_color_profile_nclx *nclx)
{
    std::vector<uint8_t> raw;
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle);
    if (iccSize > 0 && iccSize < (16u << 20)) {
        raw.resize(iccSize);
        if (heif_image_handle_get_raw_color_profile(handle, raw.data()).code != heif_error_Ok)
            raw.clear();
    }
    if (nclx == nullptr)
        return ColourProfile(raw.data(), raw.size(), std::nullopt);
    return ColourProfile(raw.data(), raw.size(), NclxColourOf(*nclx));
}

// The chromaticities libheif 1.15 gives for an nclx colour box's primaries code (as floats,
// like libheif's); unset for codes without a table entry, which libheif leaves at zero.
std::optional<NclxColour> NclxColourFor(const HeifColour::Nclx &nclx)
{
    struct Primaries
    {
        float redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
    };
    Primaries p;
    switch (nclx.primaries) {
    case 1:
        p = {0.640f, 0.330f, 0.300f, 0.600f, 0.150f, 0.060f, 0.3127f, 0.3290f};
        break;
    case 4:
        p = {0.67f, 0.33f, 0.21f, 0.71f, 0.14f, 0.08f, 0.310f, 0.316f};
        break;
    case 5:
        p = {0.64f, 0.33f, 0.29f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
        break;
    case 6:
    case 7:
        p = {0.630f, 0.340f, 0.310f, 0.595f, 0.155f, 0.070f, 0.3127f, 0.3290f};
        break;
    case 8:
        p = {0.681f, 0.319f, 0.243f, 0.692f, 0.145f, 0.049f, 0.310f, 0.316f};
        break;
    case 9:
        p = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f};
        break;
    case 10:
        p = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.333333f, 0.33333f};
        break;
    case 11:
        p = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.314f, 0.351f};
        break;
    case 12:
        p = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f};
        break;
    case 22:
        p = {0.630f, 0.340f, 0.295f, 0.605f, 0.155f, 0.077f, 0.3127f, 0.3290f};
        break;
    default:
        return std::nullopt;
    }
    return NclxColour{p.redX, p.redY, p.greenX, p.greenY, p.blueX, p.blueY, p.whiteX, p.whiteY, nclx.transfer};
}

// ---- pixels to rows ---------------------------------------------------------------------

// Where output pixel (x, y) of the upright picture comes from, for each EXIF orientation:
// source = origin + x * stepX + y * stepY, in samples of whole pixels.
struct Orientation
{
    bool swapsSides;
    bool flipX; // source x runs backwards along an output row (or column, when swapped)
    bool flipY;
};

// Source pixel of output pixel (0, y) and the step from one output pixel to the next
// along that row, for a source of the given size.
struct RowWalk
{
    ptrdiff_t sx, sy, stepX, stepY;
};

RowWalk OutputRowWalk(const Orientation &orientation, int sourceWidth, int sourceHeight, int y)
{
    if (!orientation.swapsSides)
        return {orientation.flipX ? sourceWidth - 1 : 0, orientation.flipY ? sourceHeight - 1 - y : y,
                orientation.flipX ? -1 : 1, 0};
    return {orientation.flipX ? sourceWidth - 1 - y : y, orientation.flipY ? sourceHeight - 1 : 0, 0,
            orientation.flipY ? -1 : 1};
}

Orientation OrientationFor(int exifOrientation)
{
    switch (exifOrientation) {
    case 2:
        return {false, true, false};
    case 3:
        return {false, true, true};
    case 4:
        return {false, false, true};
    case 5:
        return {true, false, false};
    case 6:
        return {true, false, true};
    case 7:
        return {true, true, true};
    case 8:
        return {true, true, false};
    default:
        return {false, false, false};
    }
}

// Reads an interleaved libheif plane (8 bits, or 9..16 bits in little-endian 16-bit
// samples) and gives upright 8-bit rows: EXIF orientation applied, high bit depths
// rounded to the nearest 8-bit value, alpha composed onto white. With greyFromRgba, RGBA
// pixels whose colour samples are all equal give grey rows from their red sample.
class InterleavedRows : public RowSource
{
public:
    InterleavedRows(const uint8_t *plane, int stride, int sourceWidth, int sourceHeight, int channels, int bits,
                    bool premultiplied, int exifOrientation, bool greyFromRgba = false)
        : m_plane(plane), m_stride(stride), m_channels(channels), m_bits(bits), m_premultiplied(premultiplied),
          m_greyFromRgba(greyFromRgba && channels == 4), m_orientation(OrientationFor(exifOrientation))
    {
        const int bytesPerSample = bits > 8 ? 2 : 1;
        m_pixelBytes = ptrdiff_t(channels) * bytesPerSample;
        m_sourceWidth = sourceWidth;
        m_sourceHeight = sourceHeight;
        m_outWidth = m_orientation.swapsSides ? sourceHeight : sourceWidth;
        m_outChannels = (channels == 4 && !m_greyFromRgba) || channels == 3 ? 3 : 1;
        m_direct = exifOrientation <= 1 && bits == 8 && (channels == 3 || channels == 1);
        if (!m_direct)
            m_buffer.resize(size_t(m_outWidth) * size_t(m_outChannels));
    }

    int outputWidth() const { return m_outWidth; }
    int outputHeight() const { return m_orientation.swapsSides ? m_sourceWidth : m_sourceHeight; }
    int outputComponents() const { return m_outChannels; }

    const uint8_t *row(int y) override
    {
        if (m_direct)
            return m_plane + ptrdiff_t(y) * m_stride;
        const auto [sx, sy, stepX, stepY] = OutputRowWalk(m_orientation, m_sourceWidth, m_sourceHeight, y);
        const uint8_t *source = m_plane + sy * m_stride + sx * m_pixelBytes;
        const ptrdiff_t step = stepX * m_pixelBytes + stepY * m_stride;
        if (m_bits == 8)
            convert<uint8_t>(source, step);
        else
            convert<uint16_t>(source, step);
        return m_buffer.data();
    }

private:
    template <typename Sample> void convert(const uint8_t *source, ptrdiff_t step)
    {
        const uint32_t maxValue = (1u << m_bits) - 1;
        const uint64_t maxSquared = uint64_t(maxValue) * maxValue;
        uint8_t *out = m_buffer.data();
        const bool alpha = m_channels == 4 || m_channels == 2;
        const int alphaIndex = m_channels - 1;
        const int colours = m_greyFromRgba ? 1 : alpha ? m_channels - 1 : m_channels;
        for (int x = 0; x < m_outWidth; ++x, source += step) {
            Sample samples[4];
            std::memcpy(samples, source, sizeof(Sample) * size_t(m_channels));
            if (!alpha) {
                for (int c = 0; c < colours; ++c)
                    *out++ = ScaleToEightBits(samples[c], maxValue);
                continue;
            }
            const uint64_t a = std::min<uint32_t>(samples[alphaIndex], maxValue);
            for (int c = 0; c < colours; ++c) {
                const uint64_t value = std::min<uint32_t>(samples[c], maxValue);
                // Composed on white, kept at max^2 scale until the one rounding to 8 bits.
                const uint64_t onWhite = m_premultiplied
                                             ? std::min(value * maxValue + maxValue * (maxValue - a), maxSquared)
                                             : value * a + maxValue * (maxValue - a);
                *out++ = uint8_t((onWhite * 255 + maxSquared / 2) / maxSquared);
            }
        }
    }

    const uint8_t *m_plane;
    int m_stride;
    int m_channels;
    int m_bits;
    bool m_premultiplied;
    bool m_greyFromRgba;
    Orientation m_orientation;
    ptrdiff_t m_pixelBytes = 0;
    int m_sourceWidth = 0, m_sourceHeight = 0, m_outWidth = 0, m_outChannels = 3;
    bool m_direct = false;
    std::vector<uint8_t> m_buffer;
};

// One channel of a decoded image: where its samples lie and how far apart two pixels are.
struct SampleChannel
{
    const uint8_t *plane = nullptr;
    ptrdiff_t stride = 0;
    ptrdiff_t pixelBytes = 0;
};

// Upright rows in PNG's layout from libheif's planes, nothing lost: EXIF orientation
// applied, samples of more than 8 bits widened to 16 (big-endian), premultiplied alpha
// made straight as PNG wants it. The alpha channel, if any, is the last one.
class PngRows
{
public:
    PngRows(std::vector<SampleChannel> channels, bool hasAlpha, int sourceWidth, int sourceHeight, int bits,
            bool premultiplied, int exifOrientation)
        : m_channels(std::move(channels)), m_hasAlpha(hasAlpha), m_sourceWidth(sourceWidth),
          m_sourceHeight(sourceHeight), m_bits(bits), m_premultiplied(premultiplied && hasAlpha),
          m_orientation(OrientationFor(exifOrientation))
    {
        // One interleaved 8-bit plane in the right order: rows are copied as they are.
        const size_t count = m_channels.size();
        m_copyRows = exifOrientation <= 1 && bits == 8 && !m_premultiplied;
        for (size_t c = 0; c < count && m_copyRows; ++c) {
            m_copyRows = m_channels[c].plane == m_channels[0].plane + c && m_channels[c].pixelBytes == ptrdiff_t(count)
                         && m_channels[c].stride == m_channels[0].stride;
        }
    }

    int width() const { return m_orientation.swapsSides ? m_sourceHeight : m_sourceWidth; }
    int height() const { return m_orientation.swapsSides ? m_sourceWidth : m_sourceHeight; }
    int channels() const { return int(m_channels.size()); }
    int bitDepth() const { return m_bits > 8 ? 16 : 8; }

    void fill(int y, uint8_t *out) const
    {
        const int count = channels();
        const int outWidth = width();
        if (m_copyRows) {
            std::memcpy(out, m_channels[0].plane + ptrdiff_t(y) * m_channels[0].stride,
                        size_t(outWidth) * size_t(count));
            return;
        }
        const auto [sx, sy, stepX, stepY] = OutputRowWalk(m_orientation, m_sourceWidth, m_sourceHeight, y);
        const uint32_t maxValue = (1u << m_bits) - 1;
        const int colours = m_hasAlpha ? count - 1 : count;
        for (int x = 0; x < outWidth; ++x) {
            const ptrdiff_t px = sx + x * stepX;
            const ptrdiff_t py = sy + x * stepY;
            uint32_t samples[4] = {0, 0, 0, 0};
            for (int c = 0; c < count; ++c) {
                const SampleChannel &channel = m_channels[size_t(c)];
                const uint8_t *p = channel.plane + py * channel.stride + px * channel.pixelBytes;
                if (m_bits == 8) {
                    samples[c] = *p;
                } else {
                    uint16_t value;
                    std::memcpy(&value, p, 2);
                    samples[c] = std::min<uint32_t>(value, maxValue);
                }
            }
            if (m_premultiplied) {
                const uint32_t a = samples[colours];
                for (int c = 0; c < colours; ++c)
                    samples[c] = a == 0 ? 0 : std::min((samples[c] * maxValue + a / 2) / a, maxValue);
            }
            for (int c = 0; c < count; ++c) {
                if (m_bits == 8) {
                    *out++ = uint8_t(samples[c]);
                } else {
                    const uint32_t wide = m_bits == 16 ? samples[c] : (samples[c] * 65535u + maxValue / 2) / maxValue;
                    *out++ = uint8_t(wide >> 8);
                    *out++ = uint8_t(wide);
                }
            }
        }
    }

private:
    std::vector<SampleChannel> m_channels;
    bool m_hasAlpha;
    int m_sourceWidth, m_sourceHeight, m_bits;
    bool m_premultiplied;
    Orientation m_orientation;
    bool m_copyRows = false;
};

// RGB rows of a full-range BT.601 4:2:0 picture, each chroma sample covering its 2 x 2
// luma samples.
void FillRgbRowFrom420(const Ycc420Picture &picture, int y, uint8_t *out)
{
    const int chromaWidth = (picture.width + 1) / 2;
    const uint8_t *luma = picture.luma.data() + size_t(y) * size_t(picture.width);
    const uint8_t *cb = picture.blueDiff.data() + size_t(y / 2) * size_t(chromaWidth);
    const uint8_t *cr = picture.redDiff.data() + size_t(y / 2) * size_t(chromaWidth);
    auto clamp = [](int value) { return uint8_t(std::clamp(value, 0, 255)); };
    for (int x = 0; x < picture.width; ++x) {
        // 16.16 fixed point of 1.402, 0.344136, 0.714136 and 1.772.
        const int l = int(luma[x]) << 16;
        const int b = int(cb[x / 2]) - 128;
        const int r = int(cr[x / 2]) - 128;
        *out++ = clamp((l + 91881 * r + 32768) >> 16);
        *out++ = clamp((l - 22554 * b - 46802 * r + 32768) >> 16);
        *out++ = clamp((l + 116130 * b + 32768) >> 16);
    }
}

// Whether every pixel of an interleaved RGBA plane has equal red, green and blue samples.
bool ColoursAreEqual(const uint8_t *plane, int stride, int width, int height, int sampleBytes)
{
    const size_t pixelBytes = size_t(4 * sampleBytes);
    for (int y = 0; y < height; ++y) {
        const uint8_t *pixel = plane + ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x, pixel += pixelBytes) {
            if (std::memcmp(pixel, pixel + sampleBytes, size_t(sampleBytes)) != 0
                || std::memcmp(pixel, pixel + 2 * sampleBytes, size_t(sampleBytes)) != 0)
                return false;
        }
    }
    return true;
}

// ---- decoding -------------------------------------------------------------------------

heif_error Decode(heif_image_handle *handle, heif_colorspace colourspace, heif_chroma chroma, bool canRetry,
                  ImagePtr *image)
{
    const OptionsPtr options(heif_decoding_options_alloc());
    if (!options)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "options"};
    const std::shared_lock decoders(HandleRegistry::DecoderListLock());
    heif_image *decoded = nullptr;
    heif_error error = heif_decode_image(handle, &decoded, colourspace, chroma, options.get());
    image->reset(decoded);
    if (error.code != heif_error_Ok && canRetry) {
        image->reset();
        decoded = nullptr;
        const Libde265Only fallback;
        error = heif_decode_image(handle, &decoded, colourspace, chroma, options.get());
        image->reset(decoded);
    }
    if (error.code == heif_error_Ok && !*image)
        error = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "no image"};
    return error;
}

bool MatrixIsJfif(const heif_image *image)
{
    heif_color_profile_nclx *raw = nullptr;
    // libheif converts an image without nclx as BT.601 full range, JPEG's own YCbCr.
    if (heif_image_get_nclx_color_profile(image, &raw).code != heif_error_Ok)
        return true;
    const NclxPtr nclx(raw);
    const auto matrix = nclx->matrix_coefficients;
    return nclx->full_range_flag != 0
           && (matrix == heif_matrix_coefficients_ITU_R_BT_601_6
               || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G);
}

int DecodingThreads()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// JPEG's own YCbCr: BT.601 (libheif reads "unspecified" as BT.601).
bool IsJfifMatrix(int matrix)
{
    return matrix == heif_matrix_coefficients_ITU_R_BT_601_6
           || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
           || matrix == heif_matrix_coefficients_unspecified;
}

// The EXIF turns that need no mirroring, as anticlockwise quarter turns; -1 for the others.
int QuarterTurnsFor(int exifOrientation)
{
    return exifOrientation == 1   ? 0
           : exifOrientation == 8 ? 1
           : exifOrientation == 3 ? 2
           : exifOrientation == 6 ? 3
                                  : -1;
}

// The HEVC decoder that reads a photo from our own reading of its boxes: libavcodec, or
// for photos below kAvcodecFromPixels libde265.
enum class BoxDecoder { libavcodec, libde265 };

// The primary image straight from its HEVC tiles with libavcodec, taken only when its
// samples are already JPEG's full-range BT.601 YCbCr.
bool DecodeDirect(std::FILE *file, const HeifMeta &meta, int quarterTurns, Ycc420Picture &picture)
{
    const AvcodecModule *module = LoadedAvcodecModule();
    if (module != nullptr
        && module->decode420Primary(file, meta, DecodingThreads(), kMaxPixels, quarterTurns, picture, {}, nullptr)
        && picture.fullRange && IsJfifMatrix(picture.matrixCoefficients))
        return true;
    picture = {};
    return false;
}

// How the samples of a small photo decoded with libde265 are converted for the JPEG;
// unset when they go in as they are.
struct RgbConversion
{
    int matrixCoefficients = 2;
    bool fullRange = false;
};

// A small single-image photo with libde265: its samples go into the JPEG as they are when
// they are JPEG's own YCbCr, else (SDR, a matrix YccRgbRows takes) they become RGB rows
// as libheif would convert them. libheif converts by the container's colour box when there
// is one, else by what the stream declares. Grids stay with libheif when converted: it
// converts each tile by the tile's own description.
bool DecodeSmall(std::FILE *file, const HeifMeta &meta, const HeifColour &colour, Ycc420Picture &picture,
                 std::optional<RgbConversion> &rgb)
{
    rgb.reset();
    const std::optional<StreamColour> declared = PeekStreamColour(meta);
    const bool containerJfif = !colour.nclx || (colour.nclx->fullRange && IsJfifMatrix(colour.nclx->matrix));
    const bool streamJfif = declared && declared->fullRange && IsJfifMatrix(declared->matrixCoefficients);
    const auto primary = meta.items.find(*meta.primary);
    const bool convertible = declared && !NeedsToneMapping(declared->transferCharacteristics)
                             && primary != meta.items.end() && primary->second.type == "hvc1";
    const auto conversionFor = [&](int streamMatrix, bool streamFullRange) -> std::optional<RgbConversion> {
        const RgbConversion conversion = colour.nclx ? RgbConversion{colour.nclx->matrix, colour.nclx->fullRange}
                                                     : RgbConversion{streamMatrix, streamFullRange};
        if (!convertible || !RgbRowsTakeMatrix(conversion.matrixCoefficients))
            return std::nullopt;
        return conversion;
    };
    const bool asTheyAre = containerJfif && (!declared || streamJfif);
    // A photo whose samples would be taken neither way is not decoded twice.
    if (!asTheyAre && (!declared || !conversionFor(declared->matrixCoefficients, declared->fullRange)))
        return false;
    if (!DecodeHevc420Tiles(file, meta, DecodingThreads(), kAvcodecFromPixels - 1, 0, NewLibde265TileDecoder,
                            picture)) {
        picture = {};
        return false;
    }
    if (containerJfif && picture.fullRange && IsJfifMatrix(picture.matrixCoefficients))
        return true;
    rgb = conversionFor(picture.matrixCoefficients, picture.fullRange);
    if (!rgb)
        picture = {};
    return rgb.has_value();
}

Ycc420Planes PlanesOf(const Ycc420Picture &picture)
{
    return {picture.luma.data(),     picture.blueDiff.data(), picture.redDiff.data(), picture.width,
            (picture.width + 1) / 2, (picture.width + 1) / 2, picture.chroma422};
}

// Where a JPEG goes: a file at path, renamed into place when complete, or else a buffer
// from malloc handed to the caller.
struct JpegDestination
{
    const char *path = nullptr;
    uint8_t **memory = nullptr;
    size_t *memorySize = nullptr;
};

// The buffer is the output here: one that cannot grow is an output that cannot be written.
Outcome EncodeJpegToMemory(const JpegJob &job, const JpegDestination &destination)
{
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *stream = ::open_memstream(&buffer, &size);
    if (stream == nullptr)
        return Outcome::OutputUnwritable(ENOMEM);
    const bool encoded = EncodeJpeg(job, stream);
    const bool streamFailed = std::ferror(stream) != 0;
    const bool closed = std::fclose(stream) == 0;
    if (!encoded || !closed || size == 0) {
        std::free(buffer);
        return streamFailed || !closed ? Outcome::OutputUnwritable(ENOMEM) : Outcome::NotDecoded();
    }
    *destination.memory = reinterpret_cast<uint8_t *>(buffer);
    *destination.memorySize = size;
    return Outcome::Done();
}

// Writes the picture the job holds (size and planes or rows set) to the destination, with
// the profile when it speaks the picture's colours (RGB, or grey for grey rows) and the
// EXIF block when it is to be kept.
Outcome WriteJpeg(JpegJob job, int quality, bool photoIs420, std::vector<uint8_t> icc, const ExifBlock &exif,
                  bool keepExif, const JpegDestination &destination)
{
    job.quality = std::clamp(quality, 1, 100);
    // Chroma no finer than the photo has; at high quality keep all the photo has.
    job.chroma420 = photoIs420 || job.quality < 90;
    job.exifTiff = keepExif && !exif.tiff.empty() ? &exif.tiff : nullptr;
    const bool greyRows = job.rawPlanes == nullptr && job.components == 1;
    if (IccColourSpace(icc) != (greyRows ? 0x47524159u /* 'GRAY' */ : 0x52474220u /* 'RGB ' */))
        icc.clear();
    job.iccProfile = &icc;

    if (destination.path == nullptr)
        return EncodeJpegToMemory(job, destination);
    PendingFile output(destination.path);
    if (output.stream() == nullptr)
        return Outcome::OutputUnwritable(output.error());
    // The encoder stops on a failed write as on a picture that cannot be had.
    if (!EncodeJpeg(job, output.stream()))
        return output.error() != 0 ? Outcome::OutputUnwritable(output.error()) : Outcome::NotDecoded();
    return output.commit() ? Outcome::Done() : Outcome::OutputUnwritable(output.error());
}

// Decodes with libavcodec once its module is loaded. Until then 8-bit 4:2:0 tiles are
// decoded with libde265, whose pictures are libavcodec's sample for sample, so that a
// photo's first tiles are decoded on the core the loading leaves idle.
class TileDecoderWhileAvcodecLoads : public TileDecoder
{
public:
    bool decode(const HeifBox &hvcC, const std::vector<uint8_t> &data, int64_t codedPixelLimit,
                DecodedTile &tile) override
    {
        if (!m_avcodec) {
            if (const AvcodecModule *module = LoadedAvcodecModule())
                m_avcodec = module->newTileDecoder();
        }
        const std::optional<HevcSampleFormat> samples = HevcSampleFormatOf(&hvcC);
        const bool eightBit420 =
            samples && samples->chromaFormat == 1 && samples->lumaBits == 8 && samples->chromaBits == 8;
        if (!m_avcodec && eightBit420) {
            if (!m_libde265)
                m_libde265 = NewLibde265TileDecoder();
            // libde265 takes any warning for damage: libavcodec has the last word.
            if (m_libde265->decode(hvcC, data, codedPixelLimit, tile))
                return true;
        }
        if (!m_avcodec) {
            const AvcodecModule *module = LoadAvcodecModule();
            if (module == nullptr)
                return false;
            m_avcodec = module->newTileDecoder();
        }
        return m_avcodec->decode(hvcC, data, codedPixelLimit, tile);
    }

private:
    std::unique_ptr<TileDecoder> m_avcodec;
    std::unique_ptr<TileDecoder> m_libde265;
};

// What a direct way did with a photo: unset when it did not take it (nothing written), so
// that the caller tries the next way.
using DirectOutcome = std::optional<Outcome>;

// The direct decoder on a thread of its own, the JPEG encoder following it band by band,
// so that the encoding of the top rows overlaps the decoding of the tiles below. Not
// taken (and nothing written) when the direct decoder refuses the photo, gives up, or
// finds samples that are not JPEG's own SDR YCbCr: the caller then decodes through libheif.
// An output that cannot be written ends it: no other way would write it either.
DirectOutcome WriteJpegWhileDecoding(std::FILE *file, const HeifMeta &meta, int quarterTurns, DirectDecodeScope scope,
                                     int quality, bool photoIs420, const std::vector<uint8_t> &icc,
                                     const ExifBlock &exif, bool keepExif, const JpegDestination &destination)
{
    Ycc420Picture picture;
    DecodeProgress progress;
    std::thread decoder;
    try {
        decoder = std::thread([&]() noexcept {
            bool decoded = false;
            try {
                decoded = DecodeHevc420Tiles(
                    file, meta, DecodingThreads(), kMaxPixels, quarterTurns,
                    [] { return std::make_unique<TileDecoderWhileAvcodecLoads>(); }, picture, scope, &progress);
            } catch (...) {
                decoded = false;
            }
            progress.finished(decoded);
        });
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    struct Joiner
    {
        std::thread &thread;
        ~Joiner()
        {
            if (thread.joinable())
                thread.join();
        }
    } joiner{decoder};

    int width = 0, height = 0;
    if (!progress.waitForStart(width, height))
        return std::nullopt;
    const Ycc420Planes planes = PlanesOf(picture);
    JpegJob job;
    job.width = width;
    job.height = height;
    job.rawPlanes = &planes;
    bool samplesFit = false;
    job.rawRowsReady = [&](int rows) {
        if (!progress.waitForRows(rows))
            return false;
        if (rows < height)
            return true;
        // The stream's own colour description is known once every tile is decoded.
        samplesFit =
            picture.fullRange && IsJfifMatrix(picture.matrixCoefficients) && !NeedsToneMapping(picture.transfer);
        return samplesFit;
    };
    const Outcome written = WriteJpeg(std::move(job), quality, photoIs420, icc, exif, keepExif, destination);
    if (written.done() || written.failure == CORVEX_FAIL_OUTPUT_UNWRITABLE)
        return written;
    decoder.join();
    return progress.waitForRows(height) && samplesFit ? DirectOutcome(written) : std::nullopt;
}

// An item's EXIF block by our own reading of the boxes; empty when it has none or it cannot
// be read.
ExifBlock ReadBoxExif(std::FILE *file, const HeifMeta &meta, uint32_t itemId)
{
    std::vector<uint8_t> data;
    const HeifItem *exifItem = ExifItemFor(meta, itemId);
    return exifItem != nullptr && ReadItemData(file, meta, *exifItem, data) ? ParseHeifExif(data.data(), data.size())
                                                                            : ExifBlock{};
}

// The profile an item's own colour boxes give, as ColourProfile gives it from libheif's.
std::vector<uint8_t> BoxColourProfile(const HeifColour &colour)
{
    return ColourProfile(colour.icc, colour.iccSize, colour.nclx ? NclxColourFor(*colour.nclx) : std::nullopt);
}

// The primary image by the direct decoder, its colour and EXIF from our own reading of the
// boxes: for a file libheif 1.15 refuses whole, recent iPhone HDR photos among them (a gain
// map and a 'tmap' item beside the photo), and for small photos that need no libheif.
// Anything the direct decoder cannot do fails.
bool DecodeWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, BoxDecoder decoder,
                          Ycc420Picture &picture, std::optional<RgbConversion> &rgb, ExifBlock &exif,
                          std::vector<uint8_t> &icc)
{
    if (!layout.parsed)
        return false;
    // libheif's path keeps the photo's chroma when every configuration is 4:2:0, and turns
    // small photos by their EXIF tag through RGB: photos it takes otherwise stay with it,
    // so that they give the same files as ever.
    const bool likeLibheif = decoder == BoxDecoder::libde265;
    if (likeLibheif && !layout.allHevc420)
        return false;
    const uint32_t primaryId = *meta.primary;
    const auto primary = meta.items.find(primaryId);
    if (primary == meta.items.end() || HasAlphaPlane(meta, primaryId))
        return false;

    exif = ReadBoxExif(file, meta, primaryId);
    const int quarterTurns = QuarterTurnsFor(layout.primaryHasTransform ? 1 : exif.orientation);
    const HeifColour colour = ReadItemColour(meta, primary->second);
    if (quarterTurns < 0 || (likeLibheif && quarterTurns != 0)
        || (!likeLibheif && colour.nclx && !(colour.nclx->fullRange && IsJfifMatrix(colour.nclx->matrix))))
        return false;
    // This path has no tone mapping.
    if (colour.nclx && NeedsToneMapping(colour.nclx->transfer))
        return false;

    const bool decoded =
        likeLibheif ? DecodeSmall(file, meta, colour, picture, rgb) : DecodeDirect(file, meta, quarterTurns, picture);
    if (!decoded || picture.width <= 0 || picture.height <= 0 || picture.width > kMaxSide || picture.height > kMaxSide
        || int64_t(picture.width) * picture.height > kMaxPixels)
        return false;
    icc = BoxColourProfile(colour);
    return true;
}

// Not taken when the direct decoder cannot give the photo; failed when the JPEG could not
// be written.
DirectOutcome ConvertWithoutLibheif(const HandleSettings &settings, std::FILE *file, const HeifMeta &meta,
                                    const HeifLayout &layout, BoxDecoder decoder, int quality,
                                    const JpegDestination &destination)
{
    Ycc420Picture picture;
    std::optional<RgbConversion> rgb;
    ExifBlock exif;
    std::vector<uint8_t> icc;
    if (!DecodeWithoutLibheif(file, meta, layout, decoder, picture, rgb, exif, icc))
        return std::nullopt;
    const Ycc420Planes planes = PlanesOf(picture);
    JpegJob job;
    job.width = picture.width;
    job.height = picture.height;
    std::optional<YccRgbRows> rows;
    if (rgb) {
        rows.emplace(planes, picture.width, rgb->matrixCoefficients, rgb->fullRange);
        job.rows = &*rows;
        job.components = 3;
    } else {
        job.rawPlanes = &planes;
    }
    // The picture is 4:2:0 whatever the gain map or other auxiliary images are.
    return WriteJpeg(job, quality, true, std::move(icc), exif, settings.keepExif, destination);
}

// A small photo of more than 8 bits, 4:2:0 and SDR by its container, without libheif:
// decoded with libde265 at its depth, made RGB as libheif makes it and written as the
// libheif path writes that RGB, so that it gives the very same file. Whether a photo is HDR
// is its container's word here as there: a PQ or HLG transfer its stream alone declares
// leaves it SDR.
DirectOutcome ConvertDeepSmall(const HandleSettings &settings, std::FILE *file, const HeifMeta &meta,
                               const HeifLayout &layout, int quality, const JpegDestination &destination)
{
    const HeifItem *primary = SoundPrimary(meta);
    if (!layout.parsed || layout.primaryHasTransform || primary == nullptr)
        return std::nullopt;
    const HeifColour colour = ReadItemColour(meta, *primary);
    if (colour.nclx && NeedsToneMapping(colour.nclx->transfer))
        return std::nullopt;
    DeepRgbPicture picture;
    if (!DecodeDeepRgbLikeLibheif(file, meta, kAvcodecFromPixels - 1, picture))
        return std::nullopt;

    const ExifBlock exif = ReadBoxExif(file, meta, *meta.primary);
    InterleavedRows rows(picture.rgb.data(), picture.width * 3, picture.width, picture.height, 3, 8, false,
                         exif.orientation);
    JpegJob job;
    job.width = rows.outputWidth();
    job.height = rows.outputHeight();
    job.components = rows.outputComponents();
    job.rows = &rows;
    return WriteJpeg(job, quality, layout.allHevc420, BoxColourProfile(colour), exif, settings.keepExif, destination);
}

// A photo file opened for decoding: read once for the layout facts and for the direct
// decoder (which reads its tiles from the file), and by libheif, within the size limits.
struct OpenedPhoto
{
    FilePtr file;
    HeifMeta meta;
    HeifLayout layout;
    ContextPtr context;
    HandlePtr handle; // null when libheif refuses the file
};

// A photo that cannot be opened or read is told apart from one that is read but damaged:
// the system's reason for the first, as for a folder given as the photo (EISDIR).
Outcome OpenPhotoBoxes(const char *inputPath, OpenedPhoto &photo)
{
    photo.file.reset(std::fopen(inputPath, "rb"));
    if (!photo.file)
        return Outcome::InputUnreadable(errno);
    struct stat info;
    if (::fstat(::fileno(photo.file.get()), &info) != 0)
        return Outcome::InputUnreadable(errno);
    if (S_ISDIR(info.st_mode))
        return Outcome::InputUnreadable(EISDIR);
    // A device or a pipe is no photo file; no system call failed.
    if (!S_ISREG(info.st_mode))
        return Outcome::InputUnreadable(0);
    if (info.st_size < 16)
        return Outcome::NotDecoded();
    photo.meta = ReadHeifMeta(photo.file.get());
    photo.layout = ReadHeifLayout(photo.meta);
    return Outcome::Done();
}

// The photo's own file failed a read: not the photo's fault.
Outcome WithReadError(const Outcome &outcome, const OpenedPhoto &photo)
{
    if (outcome.failure == CORVEX_FAIL_NOT_DECODED && photo.file && std::ferror(photo.file.get()) != 0)
        return Outcome::InputUnreadable(EIO);
    return outcome;
}

bool OpenPhotoWithLibheif(const char *inputPath, OpenedPhoto &photo)
{
    if (!Registry().useLibheif())
        return false;
    photo.context.reset(heif_context_alloc());
    if (!photo.context)
        return false;
    heif_context_set_maximum_image_size_limit(photo.context.get(), kMaxSide);
    heif_context_set_max_decoding_threads(photo.context.get(), DecodingThreads());
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_read_from_file(photo.context.get(), inputPath, nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(photo.context.get(), &rawHandle).code != heif_error_Ok)
        return true;
    photo.handle.reset(rawHandle);
    return true;
}

// Photos this large are decoded with libavcodec; smaller ones gain nothing from loading it.
bool GainsFromAvcodec(heif_image_handle *handle)
{
    return int64_t(heif_image_handle_get_width(handle)) * heif_image_handle_get_height(handle) >= kAvcodecFromPixels;
}

// Whether the photo goes through the libavcodec decoder, loading it when the photo gains
// from it. Photos libheif refuses whole need it when their boxes could be read: only the
// direct decoder reads them.
bool AvcodecFor(const OpenedPhoto &photo)
{
    if (!photo.handle)
        return photo.layout.parsed && Registry().useAvcodec();
    return GainsFromAvcodec(photo.handle.get()) ? Registry().useAvcodec() : Registry().avcodecRegistered();
}

bool WithinLimits(heif_image_handle *handle)
{
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    const int ispeWidth = heif_image_handle_get_ispe_width(handle);
    const int ispeHeight = heif_image_handle_get_ispe_height(handle);
    for (auto [w, h] : {std::pair{width, height}, std::pair{ispeWidth, ispeHeight}}) {
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || int64_t(w) * h > kMaxPixels)
            return false;
    }
    return true;
}

// What a photo's handle tells before decoding.
struct PhotoFacts
{
    ExifBlock exif;
    int exifOrientation = 1; // the turn still to apply to libheif's pixels
    NclxPtr nclx;
    // Set for PQ and HLG photos: decoded to RGB and tone-mapped, never through a shortcut.
    std::optional<HdrSource> hdr;
    std::vector<uint8_t> icc;
    int lumaBits = 8;
    bool hasAlpha = false;
    bool premultiplied = false;
    bool highBitDepth = false;
    bool iccIsRgb = false;
};

PhotoFacts ReadFacts(heif_image_handle *handle, const HeifLayout &layout)
{
    PhotoFacts facts;
    facts.exif = ReadExif(handle);
    // The container's irot/imir win whenever present; only a photo whose container says
    // nothing about turning is turned by its EXIF tag.
    facts.exifOrientation = layout.parsed && !layout.primaryHasTransform ? facts.exif.orientation : 1;
    facts.nclx = ReadNclx(handle);
    if (facts.nclx)
        facts.hdr = HdrSourceOf(NclxColourOf(*facts.nclx));
    facts.icc = facts.hdr ? ToneMappedProfile() : ColourProfile(handle, facts.nclx.get());
    facts.lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle);
    const int chromaBits = heif_image_handle_get_chroma_bits_per_pixel(handle);
    facts.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
    facts.premultiplied = facts.hasAlpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    facts.highBitDepth = facts.lumaBits > 8 || chromaBits > 8;
    facts.iccIsRgb = IccColourSpace(facts.icc) == 0x52474220; // 'RGB '
    return facts;
}

// The photo as interleaved RGB(A), 8 bits or (for deeper photos) 16-bit words; an HDR
// photo comes out tone-mapped, in the colours of facts.icc. Both writers take their RGB
// pixels from here.
heif_error DecodeRgb(heif_image_handle *handle, const PhotoFacts &facts, bool canRetry, ImagePtr *image)
{
    const heif_chroma chroma =
        facts.highBitDepth ? (facts.hasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                           : (facts.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_error error = Decode(handle, heif_colorspace_RGB, chroma, canRetry, image);
    if (error.code != heif_error_Ok || !facts.hdr)
        return error;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image->get(), heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(image->get(), heif_channel_interleaved);
    const int width = heif_image_get_width(image->get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image->get(), heif_channel_interleaved);
    if (plane == nullptr || bits < 8 || bits > 16 || width <= 0 || height <= 0)
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "no plane"};
    ToneMapPlane(*facts.hdr, plane, stride, width, height, facts.hasAlpha ? 4 : 3, bits, facts.premultiplied,
                 DecodingThreads());
    return error;
}

Outcome ConvertOpenedHeic(const HandleSettings &settings, const char *inputPath, OpenedPhoto &photo,
                          const JpegDestination &destination, int quality)
{
    // A small photo whose samples JPEG takes as they are needs neither libheif nor libavcodec.
    const DirectOutcome small = ConvertWithoutLibheif(settings, photo.file.get(), photo.meta, photo.layout,
                                                      BoxDecoder::libde265, quality, destination);
    if (small)
        return *small;
    const DirectOutcome deep =
        ConvertDeepSmall(settings, photo.file.get(), photo.meta, photo.layout, quality, destination);
    if (deep)
        return *deep;
    if (!OpenPhotoWithLibheif(inputPath, photo))
        return Outcome::NotDecoded();
    if (!photo.handle) {
        AvcodecFor(photo);
        return ConvertWithoutLibheif(settings, photo.file.get(), photo.meta, photo.layout, BoxDecoder::libavcodec,
                                     quality, destination)
            .value_or(Outcome::NotDecoded());
    }
    const HandlePtr &handle = photo.handle;
    const HeifLayout &layout = photo.layout;
    if (!WithinLimits(handle.get()))
        return Outcome::NotDecoded();
    // A large photo's libavcodec module loads on a thread of its own while libheif tells the
    // photo's facts and its first tiles are decoded with libde265; libheif was loaded first,
    // as two libraries cannot load at once.
    const bool largePhoto = GainsFromAvcodec(handle.get());
    std::future<void> avcodecLoading;
    if (largePhoto && LoadedAvcodecModule() == nullptr) {
        try {
            avcodecLoading = std::async(std::launch::async, [] { LoadAvcodecModule(); });
        } catch (const std::system_error &) {
            // loaded when first needed then
        }
    }

    PhotoFacts facts = ReadFacts(handle.get(), layout);
    const ExifBlock &exif = facts.exif;
    const int exifOrientation = facts.exifOrientation;
    const NclxPtr &nclx = facts.nclx;
    std::vector<uint8_t> &icc = facts.icc;
    const int lumaBits = facts.lumaBits;
    const bool hasAlpha = facts.hasAlpha;
    const bool premultiplied = facts.premultiplied;
    const bool highBitDepth = facts.highBitDepth;
    const bool iccIsRgb = facts.iccIsRgb;

    JpegJob job;
    ImagePtr image;
    Ycc420Planes planes{};
    std::unique_ptr<InterleavedRows> rows;

    // Shortcuts that hand the decoded samples on as they are: never for an HDR photo.
    const bool shortcutsAllowed = !facts.hdr;
    const bool tryRawYcc =
        shortcutsAllowed && layout.allHevc420 && !hasAlpha && !highBitDepth && exifOrientation == 1 && lumaBits == 8;
    // libheif 1.15 pastes grid tiles onto an RGB 4:4:4 canvas and converts back to 4:2:0:
    // decoding the tiles straight into 4:2:0 planes saves that memory, time and rounding.
    // Only for JPEG's own YCbCr (BT.601, full range). Camera photos of 10 bits or 4:2:2
    // (libheif: a 16-bit RGB canvas) are rounded to 8 bits tile by tile and keep 4:2:2.
    const bool containerIsJfif =
        nclx == nullptr || (nclx->full_range_flag != 0 && IsJfifMatrix(nclx->matrix_coefficients));
    const int exifQuarterTurns = QuarterTurnsFor(exifOrientation);
    if (shortcutsAllowed && (largePhoto || Registry().avcodecRegistered()) && !hasAlpha && exifQuarterTurns >= 0
        && containerIsJfif) {
        const DirectOutcome outcome =
            WriteJpegWhileDecoding(photo.file.get(), photo.meta, exifQuarterTurns, {true, true}, quality,
                                   layout.allHevc420, icc, exif, settings.keepExif, destination);
        if (outcome)
            return *outcome;
    }
    const bool canRetry = AvcodecFor(photo);
    if (tryRawYcc && job.rawPlanes == nullptr
        && Decode(handle.get(), heif_colorspace_YCbCr, heif_chroma_420, canRetry, &image).code == heif_error_Ok
        && heif_image_get_chroma_format(image.get()) == heif_chroma_420 && MatrixIsJfif(image.get())) {
        const int w = heif_image_get_width(image.get(), heif_channel_Y);
        const int h = heif_image_get_height(image.get(), heif_channel_Y);
        const bool shapesMatch = w > 0 && h > 0 && heif_image_get_width(image.get(), heif_channel_Cb) == (w + 1) / 2
                                 && heif_image_get_height(image.get(), heif_channel_Cb) == (h + 1) / 2
                                 && heif_image_get_width(image.get(), heif_channel_Cr) == (w + 1) / 2
                                 && heif_image_get_height(image.get(), heif_channel_Cr) == (h + 1) / 2
                                 && heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y) == 8
                                 && heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Cb) == 8;
        if (shapesMatch) {
            planes.luma = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &planes.lumaStride);
            planes.blueDiff = heif_image_get_plane_readonly(image.get(), heif_channel_Cb, &planes.blueStride);
            planes.redDiff = heif_image_get_plane_readonly(image.get(), heif_channel_Cr, &planes.redStride);
            if (planes.luma != nullptr && planes.blueDiff != nullptr && planes.redDiff != nullptr) {
                job.width = w;
                job.height = h;
                job.rawPlanes = &planes;
            }
        }
    }

    if (job.rawPlanes == nullptr) {
        image.reset();
        // A grey photo stays grey unless its profile speaks RGB. libheif 1.15 cannot give some
        // 4:0:0 streams, nor any with alpha, as monochrome: those go through RGB(A).
        bool grey = shortcutsAllowed && layout.allHevcMonochrome && !hasAlpha && !iccIsRgb
                    && Decode(handle.get(), heif_colorspace_monochrome, heif_chroma_monochrome, canRetry, &image).code
                           == heif_error_Ok;
        if (!grey) {
            image.reset();
            if (DecodeRgb(handle.get(), facts, canRetry, &image).code != heif_error_Ok)
                return Outcome::NotDecoded();
        }
        const heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
        const int channels = grey ? 1 : hasAlpha ? 4 : 3;
        if (!image)
            return Outcome::NotDecoded();
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), channel);
        const int w = heif_image_get_width(image.get(), channel);
        const int h = heif_image_get_height(image.get(), channel);
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image.get(), channel, &stride);
        if (plane == nullptr || bits < 8 || bits > 16 || w <= 0 || h <= 0)
            return Outcome::NotDecoded();
        // A grey photo with alpha comes as RGBA with equal colour samples: grey it stays.
        const bool greyWithAlpha = layout.allHevcMonochrome && hasAlpha && !iccIsRgb && !grey
                                   && ColoursAreEqual(plane, stride, w, h, bits > 8 ? 2 : 1);
        rows = std::make_unique<InterleavedRows>(plane, stride, w, h, channels, bits, premultiplied, exifOrientation,
                                                 greyWithAlpha);
        job.width = rows->outputWidth();
        job.height = rows->outputHeight();
        job.components = rows->outputComponents();
        job.rows = rows.get();
    }
    return WriteJpeg(job, quality, layout.allHevc420, std::move(icc), exif, settings.keepExif, destination);
}

Outcome ConvertHeic(const HandleSettings &settings, const char *inputPath, const JpegDestination &destination,
                    int quality)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, photo);
    if (!opened.done())
        return opened;
    return WithReadError(ConvertOpenedHeic(settings, inputPath, photo, destination, quality), photo);
}

// Keeps the profile only where it speaks the picture's colours: RGB, or grey for grey.
std::vector<uint8_t> ProfileFor(std::vector<uint8_t> icc, bool grey)
{
    if (IccColourSpace(icc) != (grey ? 0x47524159u /* 'GRAY' */ : 0x52474220u /* 'RGB ' */))
        icc.clear();
    return icc;
}

Outcome WritePng(PngJob job, std::vector<uint8_t> icc, const ExifBlock &exif, bool keepExif, const char *outputPath)
{
    icc = ProfileFor(std::move(icc), job.channels <= 2);
    job.iccProfile = &icc;
    job.exifTiff = keepExif && !exif.tiff.empty() ? &exif.tiff : nullptr;
    PendingFile output(outputPath);
    if (!output.isOpen())
        return Outcome::OutputUnwritable(output.error());
    if (!EncodePng(job, output))
        return output.error() != 0 ? Outcome::OutputUnwritable(output.error()) : Outcome::NotDecoded();
    return output.commit() ? Outcome::Done() : Outcome::OutputUnwritable(output.error());
}

Outcome ConvertOpenedHeicToPng(const char *inputPath, OpenedPhoto &photo, const char *outputPath, bool keepExif)
{
    if (!OpenPhotoWithLibheif(inputPath, photo))
        return Outcome::NotDecoded();
    const bool canRetry = AvcodecFor(photo);
    if (!photo.handle) {
        Ycc420Picture picture;
        std::optional<RgbConversion> rgb; // only for libde265
        ExifBlock exif;
        std::vector<uint8_t> icc;
        if (!DecodeWithoutLibheif(photo.file.get(), photo.meta, photo.layout, BoxDecoder::libavcodec, picture, rgb,
                                  exif, icc))
            return Outcome::NotDecoded();
        PngJob job;
        job.width = picture.width;
        job.height = picture.height;
        job.fillRow = [&picture](int y, uint8_t *out) { FillRgbRowFrom420(picture, y, out); };
        job.sourceDone = [&picture] { picture = {}; };
        return WritePng(std::move(job), std::move(icc), exif, keepExif, outputPath);
    }
    heif_image_handle *handle = photo.handle.get();
    if (!WithinLimits(handle))
        return Outcome::NotDecoded();
    PhotoFacts facts = ReadFacts(handle, photo.layout);

    ImagePtr image;
    // A grey photo stays grey unless its profile speaks RGB; libheif 1.15 cannot give some
    // 4:0:0 streams, nor any with alpha, as monochrome: those go as RGB(A).
    const bool grey =
        !facts.hdr && photo.layout.allHevcMonochrome && !facts.iccIsRgb && !facts.hasAlpha
        && Decode(handle, heif_colorspace_monochrome, heif_chroma_monochrome, canRetry, &image).code == heif_error_Ok;
    if (!grey) {
        image.reset();
        if (DecodeRgb(handle, facts, canRetry, &image).code != heif_error_Ok)
            return Outcome::NotDecoded();
    }

    const heif_channel first = grey ? heif_channel_Y : heif_channel_interleaved;
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), first);
    const int width = heif_image_get_width(image.get(), first);
    const int height = heif_image_get_height(image.get(), first);
    if (bits < 8 || bits > 16 || width <= 0 || height <= 0)
        return Outcome::NotDecoded();
    const ptrdiff_t sampleBytes = bits > 8 ? 2 : 1;
    std::vector<SampleChannel> channels;
    if (grey) {
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
        if (plane == nullptr)
            return Outcome::NotDecoded();
        channels.push_back({plane, stride, sampleBytes});
    } else {
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        if (plane == nullptr)
            return Outcome::NotDecoded();
        const int count = facts.hasAlpha ? 4 : 3;
        // A grey photo with alpha comes as RGBA with equal colour samples: grey it stays.
        const bool greyWithAlpha = photo.layout.allHevcMonochrome && facts.hasAlpha && !facts.iccIsRgb
                                   && ColoursAreEqual(plane, stride, width, height, int(sampleBytes));
        for (int c = 0; c < count; ++c) {
            if (!greyWithAlpha || c == 0 || c == 3)
                channels.push_back({plane + c * sampleBytes, stride, count * sampleBytes});
        }
    }
    const PngRows rows(std::move(channels), facts.hasAlpha, width, height, bits, facts.premultiplied,
                       facts.exifOrientation);
    PngJob job;
    job.width = rows.width();
    job.height = rows.height();
    job.channels = rows.channels();
    job.bitDepth = rows.bitDepth();
    job.fillRow = [&rows](int y, uint8_t *out) { rows.fill(y, out); };
    job.sourceDone = [&image] { image.reset(); };
    return WritePng(std::move(job), std::move(facts.icc), facts.exif, keepExif, outputPath);
}

// The photo as libheif decodes it, written as a lossless PNG: grey stays grey, alpha is
// kept, more than 8 bits give 16.
Outcome ConvertHeicToPng(const char *inputPath, const char *outputPath, bool keepExif)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, photo);
    if (!opened.done())
        return opened;
    return WithReadError(ConvertOpenedHeicToPng(inputPath, photo, outputPath, keepExif), photo);
}

// Runs a conversion for the C API: its result, and never an exception into the caller.
template <typename Conversion> int32_t Guarded(Conversion &&conversion)
{
    try {
        return conversion().result();
    } catch (const std::bad_alloc &) {
        // Out of memory in a vector, mostly: a failed conversion, never a crash in the caller.
        return Outcome::NotDecoded(ENOMEM).result();
    } catch (const std::system_error &error) {
        return Outcome::NotDecoded(error.code().category() == std::generic_category() ? error.code().value() : 0)
            .result();
    } catch (...) {
        return Outcome::NotDecoded().result();
    }
}

bool IsPath(const char *path)
{
    return path != nullptr && *path != '\0';
}

int32_t DecodeToJpegFile(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality,
                         const int32_t *keepExif)
{
    HandleSettings settings;
    if (!Registry().find(handle, &settings) || !IsPath(inputPath) || !IsPath(outputPath))
        return Outcome::Argument().result();
    if (keepExif != nullptr)
        settings.keepExif = *keepExif != 0;
    return Guarded([&] { return ConvertHeic(settings, inputPath, JpegDestination{outputPath}, quality); });
}

} // namespace
} // namespace corvex

extern "C" {

uint32_t corvexlib_init(uint32_t code)
{
    return code == CORVEX_INIT_CODE ? corvex::Registry().open() : 0u;
}

int32_t corvexlib_decodeHeic(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality)
{
    return corvex::DecodeToJpegFile(handle, inputPath, outputPath, quality, nullptr);
}

int32_t corvexlib_decodeHeicWithExif(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality,
                                     int32_t keepExif)
{
    return corvex::DecodeToJpegFile(handle, inputPath, outputPath, quality, &keepExif);
}

int32_t corvexlib_decodeHeicToPng(uint32_t handle, const char *inputPath, const char *outputPath, int32_t keepExif)
{
    corvex::HandleSettings settings;
    if (!corvex::Registry().find(handle, &settings) || !corvex::IsPath(inputPath) || !corvex::IsPath(outputPath))
        return corvex::Outcome::Argument().result();
    return corvex::Guarded([&] { return corvex::ConvertHeicToPng(inputPath, outputPath, keepExif != 0); });
}

int32_t corvexlib_decodeHeicToMemory(uint32_t handle, const char *inputPath, int32_t quality, int32_t keepExif,
                                     uint8_t **jpegOut, size_t *sizeOut)
{
    if (jpegOut == nullptr || sizeOut == nullptr)
        return corvex::Outcome::Argument().result();
    *jpegOut = nullptr;
    *sizeOut = 0;
    corvex::HandleSettings settings;
    if (!corvex::Registry().find(handle, &settings) || !corvex::IsPath(inputPath))
        return corvex::Outcome::Argument().result();
    settings.keepExif = keepExif != 0;
    return corvex::Guarded([&] {
        return corvex::ConvertHeic(settings, inputPath, corvex::JpegDestination{nullptr, jpegOut, sizeOut}, quality);
    });
}

void corvexlib_freeMemory(uint8_t *data)
{
    std::free(data);
}

void corvexlib_setKeepExif(uint32_t handle, int32_t keepExif)
{
    corvex::Registry().setKeepExif(handle, keepExif != 0);
}

void corvexlib_uninit(uint32_t handle)
{
    corvex::Registry().close(handle);
}
}
