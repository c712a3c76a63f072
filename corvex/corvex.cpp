#include "corvex/corvex.h"

#include "corvex/ExifBlock.h"
#include "corvex/HeifBoxes.h"
#include "corvex/HevcAvcodecPlugin.h"
#include "corvex/HevcDirect.h"
#include "corvex/IccProfile.h"
#include "corvex/JpegWriter.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
        heif_init(nullptr);
        // heif_deinit of the last user drops every decoder plugin, so the first user of a
        // fresh libheif registers ours again.
        if (m_handles.empty())
            m_avcodecRegistered = RegisterAvcodecHevcDecoder();
        uint32_t handle = m_nextHandle++;
        if (handle == 0)
            handle = m_nextHandle++;
        m_handles.emplace(handle, HandleSettings{});
        return handle;
    }

    void close(uint32_t handle)
    {
        std::lock_guard lock(m_mutex);
        if (m_handles.erase(handle) != 0)
            heif_deinit();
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

private:
    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, HandleSettings> m_handles;
    uint32_t m_nextHandle = 1;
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
        if (s_users++ == 0)
            SetAvcodecHevcDecoderEnabled(false);
    }
    ~Libde265Only()
    {
        std::lock_guard lock(s_mutex);
        if (--s_users == 0)
            SetAvcodecHevcDecoderEnabled(true);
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
    return ColourProfile(raw.data(), raw.size(),
                         NclxColour{nclx->color_primary_red_x,   nclx->color_primary_red_y,   nclx->color_primary_green_x,
                                    nclx->color_primary_green_y, nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                                    nclx->color_primary_white_x, nclx->color_primary_white_y, int(nclx->transfer_characteristics)});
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
    case 1: p = {0.640f, 0.330f, 0.300f, 0.600f, 0.150f, 0.060f, 0.3127f, 0.3290f}; break;
    case 4: p = {0.67f, 0.33f, 0.21f, 0.71f, 0.14f, 0.08f, 0.310f, 0.316f}; break;
    case 5: p = {0.64f, 0.33f, 0.29f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f}; break;
    case 6: case 7: p = {0.630f, 0.340f, 0.310f, 0.595f, 0.155f, 0.070f, 0.3127f, 0.3290f}; break;
    case 8: p = {0.681f, 0.319f, 0.243f, 0.692f, 0.145f, 0.049f, 0.310f, 0.316f}; break;
    case 9: p = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f}; break;
    case 10: p = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.333333f, 0.33333f}; break;
    case 11: p = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.314f, 0.351f}; break;
    case 12: p = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f}; break;
    case 22: p = {0.630f, 0.340f, 0.295f, 0.605f, 0.155f, 0.077f, 0.3127f, 0.3290f}; break;
    default: return std::nullopt;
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

Orientation OrientationFor(int exifOrientation)
{
    switch (exifOrientation) {
    case 2: return {false, true, false};
    case 3: return {false, true, true};
    case 4: return {false, false, true};
    case 5: return {true, false, false};
    case 6: return {true, false, true};
    case 7: return {true, true, true};
    case 8: return {true, true, false};
    default: return {false, false, false};
    }
}

// Reads an interleaved libheif plane (8 bits, or 9..16 bits in little-endian 16-bit
// samples) and gives upright 8-bit rows: EXIF orientation applied, high bit depths
// rounded to the nearest 8-bit value, alpha composed onto white.
class InterleavedRows : public RowSource
{
public:
    InterleavedRows(const uint8_t *plane, int stride, int sourceWidth, int sourceHeight, int channels, int bits,
                    bool premultiplied, int exifOrientation)
        : m_plane(plane), m_stride(stride), m_channels(channels), m_bits(bits), m_premultiplied(premultiplied),
          m_orientation(OrientationFor(exifOrientation))
    {
        const int bytesPerSample = bits > 8 ? 2 : 1;
        m_pixelBytes = ptrdiff_t(channels) * bytesPerSample;
        m_sourceWidth = sourceWidth;
        m_sourceHeight = sourceHeight;
        m_outWidth = m_orientation.swapsSides ? sourceHeight : sourceWidth;
        m_outChannels = channels == 4 || channels == 3 ? 3 : 1;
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
        // Source position of output (0, y) and the step from one output pixel to the next.
        ptrdiff_t sx, sy, stepX, stepY;
        if (!m_orientation.swapsSides) {
            sx = m_orientation.flipX ? m_sourceWidth - 1 : 0;
            sy = m_orientation.flipY ? m_sourceHeight - 1 - y : y;
            stepX = m_orientation.flipX ? -1 : 1;
            stepY = 0;
        } else {
            sx = m_orientation.flipX ? m_sourceWidth - 1 - y : y;
            sy = m_orientation.flipY ? m_sourceHeight - 1 : 0;
            stepX = 0;
            stepY = m_orientation.flipY ? -1 : 1;
        }
        const uint8_t *source = m_plane + sy * m_stride + sx * m_pixelBytes;
        const ptrdiff_t step = stepX * m_pixelBytes + stepY * m_stride;
        if (m_bits == 8)
            convert<uint8_t>(source, step);
        else
            convert<uint16_t>(source, step);
        return m_buffer.data();
    }

private:
    template <typename Sample>
    void convert(const uint8_t *source, ptrdiff_t step)
    {
        const uint32_t maxValue = (1u << m_bits) - 1;
        const uint64_t maxSquared = uint64_t(maxValue) * maxValue;
        uint8_t *out = m_buffer.data();
        const bool alpha = m_channels == 4 || m_channels == 2;
        const int colours = alpha ? m_channels - 1 : m_channels;
        for (int x = 0; x < m_outWidth; ++x, source += step) {
            Sample samples[4];
            std::memcpy(samples, source, sizeof(Sample) * size_t(m_channels));
            if (!alpha) {
                for (int c = 0; c < colours; ++c)
                    *out++ = scale(samples[c], maxValue);
                continue;
            }
            const uint64_t a = std::min<uint32_t>(samples[colours], maxValue);
            for (int c = 0; c < colours; ++c) {
                const uint64_t value = std::min<uint32_t>(samples[c], maxValue);
                // Composed on white, kept at max^2 scale until the one rounding to 8 bits.
                const uint64_t onWhite = m_premultiplied ? std::min(value * maxValue + maxValue * (maxValue - a), maxSquared)
                                                         : value * a + maxValue * (maxValue - a);
                *out++ = uint8_t((onWhite * 255 + maxSquared / 2) / maxSquared);
            }
        }
    }

    static uint8_t scale(uint32_t value, uint32_t maxValue)
    {
        return uint8_t((std::min(value, maxValue) * 255u + maxValue / 2) / maxValue);
    }

    const uint8_t *m_plane;
    int m_stride;
    int m_channels;
    int m_bits;
    bool m_premultiplied;
    Orientation m_orientation;
    ptrdiff_t m_pixelBytes = 0;
    int m_sourceWidth = 0, m_sourceHeight = 0, m_outWidth = 0, m_outChannels = 3;
    bool m_direct = false;
    std::vector<uint8_t> m_buffer;
};

// ---- decoding -------------------------------------------------------------------------

heif_error Decode(heif_image_handle *handle, heif_colorspace colourspace, heif_chroma chroma, bool canRetry,
                  ImagePtr *image)
{
    const OptionsPtr options(heif_decoding_options_alloc());
    if (!options)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "options"};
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
        && (matrix == heif_matrix_coefficients_ITU_R_BT_601_6 || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G);
}

int DecodingThreads()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// JPEG's own YCbCr: BT.601 (libheif reads "unspecified" as BT.601).
bool IsJfifMatrix(int matrix)
{
    return matrix == heif_matrix_coefficients_ITU_R_BT_601_6 || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
        || matrix == heif_matrix_coefficients_unspecified;
}

// The EXIF turns that need no mirroring, as anticlockwise quarter turns; -1 for the others.
int QuarterTurnsFor(int exifOrientation)
{
    return exifOrientation == 1 ? 0 : exifOrientation == 8 ? 1 : exifOrientation == 3 ? 2 : exifOrientation == 6 ? 3 : -1;
}

// The primary image straight from its HEVC tiles, taken only when its samples are already
// JPEG's full-range BT.601 YCbCr.
bool DecodeDirect(std::FILE *file, const HeifMeta &meta, int quarterTurns, Ycc420Picture &picture)
{
    if (DecodeHevc420Primary(file, meta, DecodingThreads(), kMaxPixels, quarterTurns, picture) && picture.fullRange
        && IsJfifMatrix(picture.matrixCoefficients))
        return true;
    picture = {};
    return false;
}

Ycc420Planes PlanesOf(const Ycc420Picture &picture)
{
    return {picture.luma.data(), picture.blueDiff.data(), picture.redDiff.data(),
            picture.width,       (picture.width + 1) / 2, (picture.width + 1) / 2};
}

// Writes the picture the job holds (size and planes or rows set) to outputPath through a
// file renamed into place, with the profile when it speaks the picture's colours (RGB, or
// grey for grey rows) and the EXIF block when the handle keeps it.
bool WriteJpeg(JpegJob job, int quality, bool photoIs420, std::vector<uint8_t> icc, const ExifBlock &exif, bool keepExif,
               const char *outputPath)
{
    job.quality = std::clamp(quality, 1, 100);
    // Chroma no finer than the photo has; at high quality keep all the photo has.
    job.chroma420 = photoIs420 || job.quality < 90;
    job.exifTiff = keepExif && !exif.tiff.empty() ? &exif.tiff : nullptr;
    const bool greyRows = job.rawPlanes == nullptr && job.components == 1;
    if (IccColourSpace(icc) != (greyRows ? 0x47524159u /* 'GRAY' */ : 0x52474220u /* 'RGB ' */))
        icc.clear();
    job.iccProfile = &icc;

    PendingFile output(outputPath);
    if (output.stream() == nullptr)
        return false;
    return EncodeJpeg(job, output.stream()) && output.commit();
}

// For the files libheif 1.15 refuses whole, recent iPhone HDR photos among them (a gain map
// and a 'tmap' item beside the photo): the primary image by the direct decoder, its colour
// and EXIF from our own reading of the boxes. Anything the direct decoder cannot do fails.
bool ConvertWithoutLibheif(const HandleSettings &settings, std::FILE *file, const HeifMeta &meta, const HeifLayout &layout,
                           int quality, const char *outputPath)
{
    if (!layout.parsed)
        return false;
    const uint32_t primaryId = *meta.primary;
    const auto primary = meta.items.find(primaryId);
    if (primary == meta.items.end() || HasAlphaPlane(meta, primaryId))
        return false;

    ExifBlock exif;
    if (const HeifItem *exifItem = ExifItemFor(meta, primaryId)) {
        std::vector<uint8_t> data;
        if (ReadItemData(file, meta, *exifItem, data))
            exif = ParseHeifExif(data.data(), data.size());
    }
    const int quarterTurns = QuarterTurnsFor(layout.primaryHasTransform ? 1 : exif.orientation);
    const HeifColour colour = ReadItemColour(meta, primary->second);
    if (quarterTurns < 0 || (colour.nclx && !(colour.nclx->fullRange && IsJfifMatrix(colour.nclx->matrix))))
        return false;

    Ycc420Picture picture;
    if (!DecodeDirect(file, meta, quarterTurns, picture) || picture.width <= 0 || picture.height <= 0
        || picture.width > kMaxSide || picture.height > kMaxSide || int64_t(picture.width) * picture.height > kMaxPixels)
        return false;
    const Ycc420Planes planes = PlanesOf(picture);
    JpegJob job;
    job.width = picture.width;
    job.height = picture.height;
    job.rawPlanes = &planes;
    const std::optional<NclxColour> nclx = colour.nclx ? NclxColourFor(*colour.nclx) : std::nullopt;
    // The picture is 4:2:0 whatever the gain map or other auxiliary images are.
    return WriteJpeg(job, quality, true, ColourProfile(colour.icc, colour.iccSize, nclx), exif,
                     settings.keepExif, outputPath);
}

bool ConvertHeic(const HandleSettings &settings, bool canRetry, const char *inputPath, const char *outputPath,
                 int quality)
{
    struct stat info;
    if (::stat(inputPath, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 16)
        return false;

    // Read once for the layout facts and for the direct decoder, which reads its tiles from file.
    const FilePtr file(std::fopen(inputPath, "rb"));
    if (!file)
        return false;
    const HeifMeta meta = ReadHeifMeta(file.get());
    const HeifLayout layout = ReadHeifLayout(meta);

    const ContextPtr context(heif_context_alloc());
    if (!context)
        return false;
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    heif_context_set_max_decoding_threads(context.get(), DecodingThreads());
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_read_from_file(context.get(), inputPath, nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return ConvertWithoutLibheif(settings, file.get(), meta, layout, quality, outputPath);
    const HandlePtr handle(rawHandle);

    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    const int ispeWidth = heif_image_handle_get_ispe_width(handle.get());
    const int ispeHeight = heif_image_handle_get_ispe_height(handle.get());
    for (auto [w, h] : {std::pair{width, height}, std::pair{ispeWidth, ispeHeight}}) {
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || int64_t(w) * h > kMaxPixels)
            return false;
    }

    ExifBlock exif = ReadExif(handle.get());
    // The container's irot/imir win whenever present; only a photo whose container says
    // nothing about turning is turned by its EXIF tag.
    const int exifOrientation = layout.parsed && !layout.primaryHasTransform ? exif.orientation : 1;
    const NclxPtr nclx = ReadNclx(handle.get());
    std::vector<uint8_t> icc = ColourProfile(handle.get(), nclx.get());

    const int lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const int chromaBits = heif_image_handle_get_chroma_bits_per_pixel(handle.get());
    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = hasAlpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const bool highBitDepth = lumaBits > 8 || chromaBits > 8;
    const bool iccIsRgb = IccColourSpace(icc) == 0x52474220; // 'RGB '

    JpegJob job;
    ImagePtr image;
    Ycc420Planes planes{};
    std::unique_ptr<InterleavedRows> rows;

    const bool tryRawYcc = layout.allHevc420 && !hasAlpha && !highBitDepth && exifOrientation == 1 && lumaBits == 8;
    // libheif 1.15 pastes grid tiles onto an RGB 4:4:4 canvas and converts back to 4:2:0:
    // decoding the tiles straight into 4:2:0 planes saves that memory, time and rounding.
    // Only for JPEG's own YCbCr (BT.601, full range).
    const bool containerIsJfif = nclx == nullptr || (nclx->full_range_flag != 0 && IsJfifMatrix(nclx->matrix_coefficients));
    const int exifQuarterTurns = QuarterTurnsFor(exifOrientation);
    Ycc420Picture direct;
    if (canRetry && !hasAlpha && !highBitDepth && exifQuarterTurns >= 0 && containerIsJfif
        && DecodeDirect(file.get(), meta, exifQuarterTurns, direct)) {
        planes = PlanesOf(direct);
        job.width = direct.width;
        job.height = direct.height;
        job.rawPlanes = &planes;
    }
    if (tryRawYcc && job.rawPlanes == nullptr && Decode(handle.get(), heif_colorspace_YCbCr, heif_chroma_420, canRetry, &image).code == heif_error_Ok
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
        // A grey photo stays grey unless its profile speaks RGB; alpha goes through RGBA.
        // libheif 1.15 cannot give some 4:0:0 streams as monochrome: those go as RGB.
        const heif_chroma rgbChroma = highBitDepth
                                        ? (hasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                        : (hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        bool grey = layout.allHevcMonochrome && !hasAlpha && !iccIsRgb
                 && Decode(handle.get(), heif_colorspace_monochrome, heif_chroma_monochrome, canRetry, &image).code == heif_error_Ok;
        if (!grey) {
            image.reset();
            if (Decode(handle.get(), heif_colorspace_RGB, rgbChroma, canRetry, &image).code != heif_error_Ok)
                return false;
        }
        const heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
        const int channels = grey ? 1 : hasAlpha ? 4 : 3;
        if (!image)
            return false;
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), channel);
        const int w = heif_image_get_width(image.get(), channel);
        const int h = heif_image_get_height(image.get(), channel);
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image.get(), channel, &stride);
        if (plane == nullptr || bits < 8 || bits > 16 || w <= 0 || h <= 0)
            return false;
        rows = std::make_unique<InterleavedRows>(plane, stride, w, h, channels, bits, premultiplied, exifOrientation);
        job.width = rows->outputWidth();
        job.height = rows->outputHeight();
        job.components = rows->outputComponents();
        job.rows = rows.get();
    }
    return WriteJpeg(job, quality, layout.allHevc420, std::move(icc), exif, settings.keepExif, outputPath);
}

int32_t Decode(uint32_t handle, const char *inputPath, const char *outputPath, int32_t quality, const int32_t *keepExif)
{
    HandleSettings settings;
    if (!Registry().find(handle, &settings) || inputPath == nullptr || outputPath == nullptr
        || *inputPath == '\0' || *outputPath == '\0')
        return 0;
    if (keepExif != nullptr)
        settings.keepExif = *keepExif != 0;
    try {
        return ConvertHeic(settings, Registry().avcodecRegistered(), inputPath, outputPath, quality) ? 1 : 0;
    } catch (...) {
        // Out of memory in a vector, mostly: a failed conversion, never a crash in the caller.
        return 0;
    }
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
    return corvex::Decode(handle, inputPath, outputPath, quality, nullptr);
}

int32_t corvexlib_decodeHeicWithExif(uint32_t handle, const char *inputPath, const char *outputPath,
                                     int32_t quality, int32_t keepExif)
{
    return corvex::Decode(handle, inputPath, outputPath, quality, &keepExif);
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
