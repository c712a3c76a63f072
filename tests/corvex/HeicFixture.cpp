/*
 * Builds HEIC and AVIF test files with libheif from sample values, and decodes files back into
 * interleaved samples for comparison. The RGB writers fill a libheif image through
 * InterleavedImage, the two-colour writer fills one by hand, and all of them hand it to
 * EncodeFixture. EncodeFixture sets the optional nclx colour description, picks the encoder and
 * its parameters, adds any EXIF block and writes the file. The grey writer fills and encodes its
 * own monochrome image. Every libheif object is owned by a unique_ptr with HeifDeleter, so each
 * early return on a libheif error releases what was already made.
 */
#include "HeicFixture.h"

#include <algorithm>
#include <cmath>

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace {

// One deleter type serves every alias below; overload resolution picks the libheif free or release
// call that matches the pointer's type.
struct HeifDeleter
{
    void operator()(heif_context *p) const { heif_context_free(p); }
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
    void operator()(heif_image *p) const { heif_image_release(p); }
    void operator()(heif_encoder *p) const { heif_encoder_release(p); }
    void operator()(heif_color_profile_nclx *p) const { heif_nclx_color_profile_free(p); }
    void operator()(heif_encoding_options *p) const { heif_encoding_options_free(p); }
    void operator()(heif_decoding_options *p) const { heif_decoding_options_free(p); }
};
using Context = std::unique_ptr<heif_context, HeifDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HeifDeleter>;
using Image = std::unique_ptr<heif_image, HeifDeleter>;
using Encoder = std::unique_ptr<heif_encoder, HeifDeleter>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, HeifDeleter>;

// Encodes the image with libheif's HEVC encoder at quality 95 and writes the file. With
// primaries non-zero, the image and the file carry that nclx description.
bool EncodeFixture(heif_image *image, const std::string &path, int primaries, int transfer, int matrix,
                   const std::vector<uint8_t> *exifTiff, const char *chroma = "420", bool fullRange = true,
                   const EncoderParameters &parameters = {}, heif_compression_format format = heif_compression_HEVC)
{
    // The profile is allocated even when no description is wanted, and freed on every return.
    Nclx nclx(heif_nclx_color_profile_alloc());
    if (primaries != 0) {
        heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(primaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), uint16_t(transfer));
        heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(matrix));
        nclx->full_range_flag = fullRange ? 1 : 0;
        heif_image_set_nclx_color_profile(image, nclx.get());
    }

    Context context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    // Without an encoder for the requested compression the fixture is not written and false comes
    // back.
    if (heif_context_get_encoder_for_format(context.get(), format, &rawEncoder).code != heif_error_Ok)
        return false;
    Encoder encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), 95);
    if (heif_encoder_set_parameter_string(encoder.get(), "chroma", chroma).code != heif_error_Ok)
        return false;
    // Extra encoder parameters are set after chroma, in the order given; any one the encoder
    // rejects fails the whole fixture.
    for (const auto &[name, value] : parameters) {
        if (heif_encoder_set_parameter_string(encoder.get(), name.c_str(), value.c_str()).code != heif_error_Ok)
            return false;
    }
    const std::unique_ptr<heif_encoding_options, HeifDeleter> options(heif_encoding_options_alloc());
    if (primaries != 0) {
        // The options hold only a pointer to nclx; nclx is declared first, so it is destroyed
        // after the options that point at it.
        options->output_nclx_profile = nclx.get();
        // libheif 1.15 leaves the nclx box out unless this is off.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_encode_image(context.get(), image, encoder.get(), options.get(), &rawHandle).code != heif_error_Ok)
        return false;
    const Handle handle(rawHandle);
    // The EXIF block is attached to the image just encoded; a null exifTiff writes the file
    // without one.
    if (exifTiff != nullptr
        && heif_context_add_exif_metadata(context.get(), handle.get(), exifTiff->data(), int(exifTiff->size())).code
               != heif_error_Ok)
        return false;
    return heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

// An interleaved RGB (channels 3) or RGBA (4) image of `bits` bits from samples of width x
// height x channels values; null when they do not fill it or libheif refuses it.
Image InterleavedImage(int width, int height, int bits, int channels, const std::vector<uint16_t> &samples)
{
    // The sample count must fill the image exactly; a 4 by 2 RGB image needs 24 values, and any
    // other count gives null.
    if (samples.size() != size_t(width) * size_t(height) * size_t(channels))
        return nullptr;
    const bool alpha = channels == 4;
    // Depths above 8 bits use the two-byte little-endian layouts, and 8 bits or fewer use one byte
    // per sample.
    const heif_chroma chroma = bits > 8
                                   ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                   : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image *rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, chroma, &rawImage).code != heif_error_Ok)
        return nullptr;
    Image image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, bits).code != heif_error_Ok)
        return nullptr;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        // Rows start at multiples of the plane's stride, which may be longer than the samples of
        // one row.
        uint8_t *out = plane + size_t(y) * size_t(stride);
        for (int i = 0; i < width * channels; ++i) {
            const uint16_t value = samples[size_t(y) * size_t(width) * size_t(channels) + size_t(i)];
            *out++ = uint8_t(value);
            if (bits > 8)
                *out++ = uint8_t(value >> 8);
        }
    }
    return image;
}

} // namespace

// Decodes the primary image to interleaved RGB or RGBA, with two little-endian bytes per sample
// when highBitDepth is set; any libheif failure returns with ok false and no samples.
HeifPixels DecodeWithLibheif(const std::string &path, bool highBitDepth, bool withAlpha, const char *decoderId)
{
    HeifPixels result;
    const std::unique_ptr<heif_decoding_options, HeifDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return result;
    // The decoder id is passed to libheif by pointer, so the caller's string has to last through
    // the decode.
    options->decoder_id = decoderId;
    Context context(heif_context_alloc());
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return result;
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return result;
    Handle handle(rawHandle);
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          highBitDepth
                              ? (withAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                              : (withAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
                          options.get())
            .code
        != heif_error_Ok)
        return result;
    Image image(rawImage);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    result.width = heif_image_get_width(image.get(), heif_channel_interleaved);
    result.height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // This is the sample range, such as 10 for a 10-bit photo, while each sample still takes two
    // bytes in the copy.
    result.bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    result.channels = withAlpha ? 4 : 3;
    // rowBytes leaves out the stride's padding, so rows are copied one at a time into a tightly
    // packed buffer.
    const size_t rowBytes = size_t(result.width) * size_t(result.channels) * (highBitDepth ? 2 : 1);
    result.samples.resize(rowBytes * size_t(result.height));
    for (int y = 0; y < result.height; ++y)
        std::memcpy(result.samples.data() + size_t(y) * rowBytes, plane + size_t(y) * size_t(stride), rowBytes);
    result.ok = true;
    return result;
}

// Paints the left half of the image with one colour and the right half with the other; at width 5,
// columns 0 and 1 take left and columns 2 to 4 take right.
bool WriteHeicFixture(const std::string &path, int width, int height, const uint8_t left[4], const uint8_t right[4],
                      bool withAlpha, int primaries, int transfer, const std::vector<uint8_t> *exifTiff)
{
    heif_image *rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          withAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
            .code
        != heif_error_Ok)
        return false;
    Image image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
        return false;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = withAlpha ? 4 : 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(plane + size_t(y) * size_t(stride) + size_t(x) * size_t(channels), x < width / 2 ? left : right,
                        size_t(channels));
    return EncodeFixture(image.get(), path, primaries, transfer, 6, exifTiff);
}

bool WriteRgbFixture(const std::string &path, int width, int height, int bits, const std::vector<uint16_t> &rgb,
                     int primaries, int transfer, int matrix, const char *subsampling, bool fullRange,
                     const EncoderParameters &parameters, const std::vector<uint8_t> *exifTiff)
{
    const Image image = InterleavedImage(width, height, bits, 3, rgb);
    return image
           && EncodeFixture(image.get(), path, primaries, transfer, matrix, exifTiff, subsampling, fullRange,
                            parameters);
}

bool WriteProfiledFixture(const std::string &path, int width, int height, const std::vector<uint16_t> &rgb,
                          const std::vector<uint8_t> &icc)
{
    const Image image = InterleavedImage(width, height, 8, 3, rgb);
    return image && heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size()).code == heif_error_Ok
           && EncodeFixture(image.get(), path, 0, 0, 0, nullptr);
}

// Writes a single 10-bit grey plane with every sample set to value, two bytes per sample, low byte
// first.
bool WriteGrey10BitFixture(const std::string &path, int width, int height, uint16_t value)
{
    heif_image *rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_monochrome, heif_chroma_monochrome, &rawImage).code
        != heif_error_Ok)
        return false;
    Image image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_Y, width, height, 10).code != heif_error_Ok)
        return false;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_Y, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            plane[size_t(y) * size_t(stride) + 2 * size_t(x)] = uint8_t(value);
            plane[size_t(y) * size_t(stride) + 2 * size_t(x) + 1] = uint8_t(value >> 8);
        }
    Context context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return false;
    Encoder encoder(rawEncoder);
    // Encoded at quality 100 with default options, so no nclx description is set; the new handle
    // is not needed and is not requested.
    heif_encoder_set_lossy_quality(encoder.get(), 100);
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok)
        return false;
    return heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

bool WriteAvifFixture(const std::string &path, int width, int height, int bits, const std::vector<uint16_t> &samples,
                      bool withAlpha, int primaries, int transfer, int matrix, const char *subsampling, bool fullRange,
                      const std::vector<uint8_t> *exifTiff)
{
    const Image image = InterleavedImage(width, height, bits, withAlpha ? 4 : 3, samples);
    return image
           && EncodeFixture(image.get(), path, primaries, transfer, matrix, exifTiff, subsampling, fullRange, {},
                            heif_compression_AV1);
}

// Peak signal-to-noise ratio in decibels for 8-bit samples; b must hold at least as many values as
// a.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squared += d * d;
    }
    // The error sum is floored at 1e-9, so identical inputs give a large finite value rather than
    // infinity; a mean squared error of 1 gives 10 * log10(65025), about 48.1.
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / std::max(squared, 1e-9));
}

// Turns a 3-channel picture of one-element samples a quarter turn clockwise; the bottom-left pixel
// becomes the top-left one.
HeifPixels TurnedClockwise(const HeifPixels &picture)
{
    HeifPixels turned = picture;
    turned.width = picture.height;
    turned.height = picture.width;
    for (int y = 0; y < turned.height; ++y) {
        for (int x = 0; x < turned.width; ++x) {
            // The output's column x reads the source's row height - 1 - x; for a 4 by 2 source,
            // output (0, 0) reads source row 1, column 0.
            const size_t from = (size_t(picture.height - 1 - x) * size_t(picture.width) + size_t(y)) * 3;
            const size_t to = (size_t(y) * size_t(turned.width) + size_t(x)) * 3;
            std::copy_n(picture.samples.begin() + ptrdiff_t(from), 3, turned.samples.begin() + ptrdiff_t(to));
        }
    }
    return turned;
}
