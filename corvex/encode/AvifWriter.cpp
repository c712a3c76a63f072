/*
 * Encodes a picture into AVIF bytes in memory, using a libheif that is loaded with dlopen the
 * first time it is needed. EncodeAvif builds an 8-bit image, either YCbCr 4:2:0 from the job's
 * planes or grey rows, or interleaved RGB(A) from colour rows. EncodeDeepAvif converts 16-bit RGB
 * itself into 12-bit BT.2020 YCbCr 4:2:0. Both then pass to EncodeImage, which picks the AV1
 * encoder, sets quality and speed, writes both colour boxes, attaches the EXIF data and collects
 * the output into a vector. An empty vector is the only sign of failure. Each libheif object is
 * held by a unique_ptr whose deleter calls through the loaded function table.
 */
#include "corvex/encode/AvifWriter.h"

#include "corvex/picture/Ycc420Bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <libheif/heif.h>

#include <dlfcn.h>

// The encoder's functions are looked up here rather than through the library's libheif
// forwarders, so that the program can compile this writer in for the pictures Qt reads
// without linking libheif: it is opened only when an AVIF is made.
#define CORVEX_AVIF_FUNCTIONS(F)                                                                                       \
    F(heif_init)                                                                                                       \
    F(heif_context_alloc)                                                                                              \
    F(heif_context_free)                                                                                               \
    F(heif_context_get_encoder_for_format)                                                                             \
    F(heif_encoder_release)                                                                                            \
    F(heif_encoder_set_lossy_quality)                                                                                  \
    F(heif_encoder_set_parameter_integer)                                                                              \
    F(heif_encoder_set_parameter_string)                                                                               \
    F(heif_image_create)                                                                                               \
    F(heif_image_release)                                                                                              \
    F(heif_image_add_plane)                                                                                            \
    F(heif_image_get_plane)                                                                                            \
    F(heif_image_set_raw_color_profile)                                                                                \
    F(heif_image_set_nclx_color_profile)                                                                               \
    F(heif_encoding_options_alloc)                                                                                     \
    F(heif_encoding_options_free)                                                                                      \
    F(heif_context_encode_image)                                                                                       \
    F(heif_image_handle_release)                                                                                       \
    F(heif_context_add_exif_metadata)                                                                                  \
    F(heif_context_write)

namespace corvex {

namespace {

// aom's speed, measured on 12 MP phone photos against libheif's default 6 (see README):
// 9 takes a quarter to a tenth of its CPU time for files 2 % smaller to 6 % larger, 0.4 to
// 1.0 dB (PSNR) below; 7 and 8 are slower and no better there. The default costs up to
// 5 s of CPU per megapixel on detailed photos, so only pictures of at most 640 x 480 keep
// it, where it takes a fraction of a second and 9 lost up to 1.5 dB.
constexpr int kSpeed = 9;
// This speed is kept for pictures of up to kSmallPicturePixels, that is 307,200. A 640 x 480
// picture gets speed 6; a 641 x 480 picture gets kSpeed.
constexpr int kSmallPictureSpeed = 6;
constexpr int64_t kSmallPicturePixels = 640 * 480;

// Holds one function pointer per name in CORVEX_AVIF_FUNCTIONS, each typed from the libheif header
// declaration and null until it is resolved.
struct Libheif
{
#define CORVEX_POINTER(name) decltype(&::name) name = nullptr;
    CORVEX_AVIF_FUNCTIONS(CORVEX_POINTER)
#undef CORVEX_POINTER
};

// libheif with its encoders, or null when it cannot be opened. Opened once and never
// closed, like the library's own loading of it; heif_init is balanced by nobody either,
// so that its plugins stay for the process.
const Libheif *LoadedLibheif()
{
    static Libheif api;
    static bool loaded = false;
    static std::once_flag once;
    // call_once makes concurrent first calls wait for one load. A failed load is not retried, so
    // every later call also returns null.
    std::call_once(once, [] {
        // RTLD_LOCAL keeps libheif's symbols out of the global namespace; they are reached only
        // through dlsym.
        void *library = dlopen("libheif.so.1", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;
        bool complete = true;
#define CORVEX_RESOLVE(name)                                                                                           \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                             \
    complete = complete && api.name != nullptr;
        CORVEX_AVIF_FUNCTIONS(CORVEX_RESOLVE)
#undef CORVEX_RESOLVE
        loaded = complete && api.heif_init(nullptr).code == heif_error_Ok;
    });
    return loaded ? &api : nullptr;
}

// Each deleter carries the table because the free and release functions exist only as pointers
// loaded at run time.
struct ContextFree
{
    const Libheif *api;
    void operator()(heif_context *context) const { api->heif_context_free(context); }
};
struct EncoderRelease
{
    const Libheif *api;
    void operator()(heif_encoder *encoder) const { api->heif_encoder_release(encoder); }
};
struct ImageRelease
{
    const Libheif *api;
    void operator()(heif_image *image) const { api->heif_image_release(image); }
};
struct HandleRelease
{
    const Libheif *api;
    void operator()(heif_image_handle *handle) const { api->heif_image_handle_release(handle); }
};
struct OptionsFree
{
    const Libheif *api;
    void operator()(heif_encoding_options *options) const { api->heif_encoding_options_free(options); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextFree>;
using EncoderPtr = std::unique_ptr<heif_encoder, EncoderRelease>;
using ImagePtr = std::unique_ptr<heif_image, ImageRelease>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleRelease>;
using OptionsPtr = std::unique_ptr<heif_encoding_options, OptionsFree>;

struct Plane
{
    uint8_t *samples = nullptr;
    int stride = 0;
};

Plane AddPlane(const Libheif &api, heif_image *image, heif_channel channel, int width, int height)
{
    // Every plane made here has 8-bit samples. On failure, an empty Plane with null samples is
    // returned, which callers check.
    if (api.heif_image_add_plane(image, channel, width, height, 8).code != heif_error_Ok)
        return {};
    Plane plane;
    // libheif may pad rows, so rows are addressed through this stride rather than the plane's
    // width.
    plane.samples = api.heif_image_get_plane(image, channel, &plane.stride);
    return plane;
}

uint8_t *RowOf(const Plane &plane, int y)
{
    // The product is widened before multiplying, so y * stride cannot overflow int on tall
    // pictures.
    return plane.samples + ptrdiff_t(y) * plane.stride;
}

// The planes go in as they are: the nclx description says full-range BT.601, as they are.
bool FillFromPlanes(const JpegJob &job, const Plane &luma, const Plane &blue, const Plane &red)
{
    // Chroma planes are half the width, rounded up. For example, a width of 5 gives 3 chroma
    // samples per row.
    const size_t chromaWidth = size_t(job.width + 1) / 2;
    return Ycc420Rows(
        job, [&](int y, const uint8_t *row) { std::memcpy(RowOf(luma, y), row, size_t(job.width)); },
        [&](int cy, const uint8_t *blueRow, const uint8_t *redRow) {
            std::memcpy(RowOf(blue, cy), blueRow, chromaWidth);
            std::memcpy(RowOf(red, cy), redRow, chromaWidth);
        });
}

bool FillFromRows(const JpegJob &job, const Plane &target, size_t rowBytes)
{
    for (int y = 0; y < job.height; ++y) {
        const uint8_t *row = job.rows->row(y);
        // A null row from the job's source ends the fill and makes the image fail.
        if (row == nullptr)
            return false;
        std::memcpy(RowOf(target, y), row, rowBytes);
    }
    return true;
}

// The job's picture as a libheif image: YCbCr 4:2:0 for planes and grey rows, interleaved
// RGB(A) for colour rows (libheif makes those YCbCr with the image's nclx description).
ImagePtr MakeImage(const Libheif &api, const JpegJob &job)
{
    // Raw planes or a single grey component lead to YCbCr 4:2:0. Any other component count besides
    // 3 or 4 gives no image.
    const bool ycc = job.rawPlanes != nullptr || job.components == 1;
    if (!ycc && job.components != 3 && job.components != 4)
        return ImagePtr(nullptr, {&api});
    heif_image *created = nullptr;
    const heif_chroma chroma = ycc                   ? heif_chroma_420
                               : job.components == 4 ? heif_chroma_interleaved_RGBA
                                                     : heif_chroma_interleaved_RGB;
    if (api.heif_image_create(job.width, job.height, ycc ? heif_colorspace_YCbCr : heif_colorspace_RGB, chroma,
                              &created)
            .code
        != heif_error_Ok)
        return ImagePtr(nullptr, {&api});
    ImagePtr image(created, {&api});
    bool filled = false;
    if (ycc) {
        const int chromaWidth = (job.width + 1) / 2;
        const int chromaHeight = (job.height + 1) / 2;
        const Plane luma = AddPlane(api, image.get(), heif_channel_Y, job.width, job.height);
        const Plane blue = AddPlane(api, image.get(), heif_channel_Cb, chromaWidth, chromaHeight);
        const Plane red = AddPlane(api, image.get(), heif_channel_Cr, chromaWidth, chromaHeight);
        if (luma.samples == nullptr || blue.samples == nullptr || red.samples == nullptr)
            return ImagePtr(nullptr, {&api});
        if (job.rawPlanes != nullptr) {
            filled = FillFromPlanes(job, luma, blue, red);
        } else {
            filled = FillFromRows(job, luma, size_t(job.width));
            for (int cy = 0; filled && cy < chromaHeight; ++cy) {
                // Grey pictures get chroma 128 in every sample, the midpoint of full-range Cb and
                // Cr, so they encode as neutral grey. This runs only when the luma filled.
                std::memset(RowOf(blue, cy), 128, size_t(chromaWidth));
                std::memset(RowOf(red, cy), 128, size_t(chromaWidth));
            }
        }
    } else {
        const Plane pixels = AddPlane(api, image.get(), heif_channel_interleaved, job.width, job.height);
        filled = pixels.samples != nullptr && FillFromRows(job, pixels, size_t(job.width) * size_t(job.components));
    }
    return filled ? std::move(image) : ImagePtr(nullptr, {&api});
}

heif_error WriteToVector(heif_context *, const void *data, size_t size, void *userdata)
{
    // The exception is caught so that it never crosses libheif's C callback; out of memory becomes
    // a libheif error, and heif_context_write then fails.
    try {
        auto *bytes = static_cast<std::vector<uint8_t> *>(userdata);
        const auto *first = static_cast<const uint8_t *>(data);
        bytes->insert(bytes->end(), first, first + size);
    } catch (const std::bad_alloc &) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// Declared here so that both public encoders above its definition can call it.
std::vector<uint8_t> EncodeImage(const Libheif &api, heif_image *image, heif_color_profile_nclx &nclx, int width,
                                 int height, int quality, const std::vector<uint8_t> *exifTiff);

} // namespace

std::vector<uint8_t> EncodeAvif(const JpegJob &job)
{
    // A job needs positive sides and either raw planes or a row source.
    if (job.width <= 0 || job.height <= 0 || (job.rawPlanes == nullptr && job.rows == nullptr))
        return {};
    const Libheif *loaded = LoadedLibheif();
    if (loaded == nullptr)
        return {};
    const Libheif &api = *loaded;

    const ImagePtr image = MakeImage(api, job);
    if (!image)
        return {};
    const bool hasIcc = job.iccProfile != nullptr && !job.iccProfile->empty();
    // The profile says the colours; without one they are sRGB, as for the other formats.
    heif_color_profile_nclx nclx{};
    nclx.version = 1;
    nclx.color_primaries = hasIcc ? heif_color_primaries_unspecified : heif_color_primaries_ITU_R_BT_709_5;
    nclx.transfer_characteristics =
        hasIcc ? heif_transfer_characteristic_unspecified : heif_transfer_characteristic_IEC_61966_2_1;
    nclx.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx.full_range_flag = 1;
    if (api.heif_image_set_nclx_color_profile(image.get(), &nclx).code != heif_error_Ok)
        return {};
    if (hasIcc
        && api.heif_image_set_raw_color_profile(image.get(), "prof", job.iccProfile->data(), job.iccProfile->size())
                   .code
               != heif_error_Ok)
        return {};

    // nclx is passed by reference because EncodeImage stores its address in the encoding options;
    // it lives on this frame until encoding has finished.
    return EncodeImage(api, image.get(), nclx, job.width, job.height, job.quality, job.exifTiff);
}

std::vector<uint8_t> EncodeDeepAvif(const DeepAvifJob &job)
{
    // Only source depths from 9 to 12 bits are accepted. Whatever the source depth, the planes are
    // always 12-bit.
    if (job.width <= 0 || job.height <= 0 || job.rgb == nullptr || job.bits <= 8 || job.bits > 12)
        return {};
    const Libheif *loaded = LoadedLibheif();
    if (loaded == nullptr)
        return {};
    const Libheif &api = *loaded;
    // YCbCr made here, BT.2020's matrix at full range, chroma the mean of each 2 x 2 block.
    constexpr int kBits = 12;
    heif_image *created = nullptr;
    if (api.heif_image_create(job.width, job.height, heif_colorspace_YCbCr, heif_chroma_420, &created).code
        != heif_error_Ok)
        return {};
    const ImagePtr image(created, {&api});
    const int chromaWidth = (job.width + 1) / 2;
    const int chromaHeight = (job.height + 1) / 2;
    uint16_t *planes[3] = {};
    int strides[3] = {};
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < 3; ++c) {
        if (api.heif_image_add_plane(image.get(), channels[c], c == 0 ? job.width : chromaWidth,
                                     c == 0 ? job.height : chromaHeight, kBits)
                .code
            != heif_error_Ok)
            return {};
        // The 12-bit planes hold one sample per 16-bit unit, so the plane is addressed as
        // uint16_t.
        planes[c] = reinterpret_cast<uint16_t *>(api.heif_image_get_plane(image.get(), channels[c], &strides[c]));
        if (planes[c] == nullptr)
            return {};
        // libheif gives strides in bytes; halving them gives strides in uint16_t samples.
        strides[c] /= 2;
    }
    const double maxCode = (1 << kBits) - 1;
    // Stretches source codes to 12-bit range. For example, with 10 bits the scale is 4095 / 1023 ≈
    // 4.0029, so 1023 becomes 4095.
    const double scale = maxCode / ((1 << job.bits) - 1);
    const double half = 1 << (kBits - 1);
    // Rounds to nearest and clamps into 0 to 4095, because chroma offsets from half can fall
    // outside that range.
    const auto code = [maxCode](double v) { return uint16_t(std::lround(std::clamp(v, 0.0, maxCode))); };
    std::vector<double> blue(static_cast<size_t>(chromaWidth)), red(static_cast<size_t>(chromaWidth));
    std::vector<int> counts(static_cast<size_t>(chromaWidth));
    std::vector<uint16_t> row(size_t(job.width) * 3);
    for (int y = 0; y < job.height; ++y) {
        // Each chroma row sums a pair of luma rows, so the sums and counts start again on every
        // even row.
        if (y % 2 == 0) {
            std::fill(blue.begin(), blue.end(), 0.0);
            std::fill(red.begin(), red.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0);
        }
        std::memcpy(row.data(), job.rgb + ptrdiff_t(y) * job.stride, row.size() * 2);
        uint16_t *luma = planes[0] + ptrdiff_t(y) * strides[0];
        for (int x = 0; x < job.width; ++x) {
            const double r = row[size_t(x) * 3] * scale, g = row[size_t(x) * 3 + 1] * scale,
                         b = row[size_t(x) * 3 + 2] * scale;
            // BT.2020 luma weights; they add up to 1, so grey input gives luma equal to each
            // channel.
            const double lightness = 0.2627 * r + 0.6780 * g + 0.0593 * b;
            luma[x] = code(lightness);
            // The divisors are 2 * (1 - 0.0593) = 1.8814 and 2 * (1 - 0.2627) = 1.4746. These
            // scale B - Y and R - Y into ±half of the range before the offset.
            blue[size_t(x / 2)] += (b - lightness) / 1.8814;
            red[size_t(x / 2)] += (r - lightness) / 1.4746;
            // Counts let the edges average fewer pixels. For example, with width 5 the last chroma
            // column takes one pixel per row instead of two.
            ++counts[size_t(x / 2)];
        }
        // Writes the chroma row after each odd row, and after the last row when the height is odd.
        // That lone row then averages only its own pixels, so a height of 3 gives 2 chroma rows.
        if (y % 2 == 1 || y == job.height - 1) {
            uint16_t *cb = planes[1] + ptrdiff_t(y / 2) * strides[1];
            uint16_t *cr = planes[2] + ptrdiff_t(y / 2) * strides[2];
            for (int x = 0; x < chromaWidth; ++x) {
                cb[x] = code(half + blue[size_t(x)] / counts[size_t(x)]);
                cr[x] = code(half + red[size_t(x)] / counts[size_t(x)]);
            }
        }
    }
    heif_color_profile_nclx nclx{};
    nclx.version = 1;
    // The job's primaries and transfer are cast directly to libheif's enums, so they must hold
    // nclx code points.
    nclx.color_primaries = heif_color_primaries(job.primaries);
    nclx.transfer_characteristics = heif_transfer_characteristics(job.transfer);
    nclx.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    nclx.full_range_flag = 1;
    if (api.heif_image_set_nclx_color_profile(image.get(), &nclx).code != heif_error_Ok)
        return {};
    return EncodeImage(api, image.get(), nclx, job.width, job.height, job.quality, job.exifTiff);
}

namespace {

std::vector<uint8_t> EncodeImage(const Libheif &api, heif_image *image, heif_color_profile_nclx &nclx, int width,
                                 int height, int quality, const std::vector<uint8_t> *exifTiff)
{
    const ContextPtr context(api.heif_context_alloc(), {&api});
    if (!context)
        return {};
    heif_encoder *found = nullptr;
    if (api.heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &found).code != heif_error_Ok)
        return {};
    const EncoderPtr encoder(found, {&api});
    // Quality is clamped into libheif's 1 to 100 range; for example, 0 becomes 1.
    if (api.heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 1, 100)).code != heif_error_Ok)
        return {};
    // Parameters an AV1 encoder other than aom may not know are a wish, not a need.
    const bool small = int64_t(width) * height <= kSmallPicturePixels;
    // These return codes are ignored on purpose. An encoder that rejects speed or chroma still
    // encodes with its own defaults.
    api.heif_encoder_set_parameter_integer(encoder.get(), "speed", small ? kSmallPictureSpeed : kSpeed);
    api.heif_encoder_set_parameter_string(encoder.get(), "chroma", "420");

    const OptionsPtr options(api.heif_encoding_options_alloc(), {&api});
    if (!options)
        return {};
    // Both colour boxes: the profile for the colours, nclx for how the samples are coded.
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    // Points into the caller's nclx, which must outlive heif_context_encode_image.
    options->output_nclx_profile = &nclx;
    heif_image_handle *encoded = nullptr;
    if (api.heif_context_encode_image(context.get(), image, encoder.get(), options.get(), &encoded).code
        != heif_error_Ok)
        return {};
    const HandlePtr handle(encoded, {&api});
    // EXIF is attached to the encoded image only when the job supplies non-empty TIFF data; a
    // failure here fails the whole encode.
    if (exifTiff != nullptr && !exifTiff->empty()
        && api.heif_context_add_exif_metadata(context.get(), handle.get(), exifTiff->data(), int(exifTiff->size())).code
               != heif_error_Ok)
        return {};

    std::vector<uint8_t> bytes;
    // Writer API version 1; heif_context_write calls WriteToVector, which appends to bytes.
    heif_writer writer{1, WriteToVector};
    if (api.heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

} // namespace

} // namespace corvex
