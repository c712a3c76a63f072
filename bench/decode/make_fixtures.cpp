// Makes the photos of the kinds the test set lacks, from a real 12 MP phone photo, so that
// decode-bench times each kind on photographic content of the size such photos come in:
//   bench-fixtures <folder> [source.heic]
// writes into folder:
//   x265-scaling-lists-1440x960.heic  8 bits, one image with one thumbnail, no colour box,
//                                      a limited-range stream whose sequence parameter set
//                                      carries scaling lists (as video encoders write them)
//   pq-422-2400x1600.hif               10 bits 4:2:2, PQ with BT.2020 primaries and matrix,
//                                      limited range, highlights up to about 1000 cd/m2
//   aom-q70-4032x3024.avif             8 bits 4:2:0, libheif's AV1 encoder at quality 70
//   aom-444-4032x3024.avif             8 bits 4:4:4, the same encoder and quality
//   aom-10bit-4032x3024.avif           10 bits 4:2:2, the same encoder and quality (libaom
//                                      as libheif 1.15 sets it up asserts on 10-bit 4:2:0)
//   single-1440x960.heic               8 bits, one image (no grid), full range, as phones
//                                      and cameras save small photos
//   tiny-300x200.heic                  8 bits, one image of 0.06 MP
// Files already there are kept.
#include "tests/corvex/X265ScalingList.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One call operator per libheif type, so each unique_ptr alias below frees its object with the
// matching libheif free or release function when it leaves scope, including on every early return.
struct HeifDeleter
{
    void operator()(heif_context *p) const { heif_context_free(p); }
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
    void operator()(heif_image *p) const { heif_image_release(p); }
    void operator()(heif_encoder *p) const { heif_encoder_release(p); }
    void operator()(heif_color_profile_nclx *p) const { heif_nclx_color_profile_free(p); }
    void operator()(heif_encoding_options *p) const { heif_encoding_options_free(p); }
};
using Context = std::unique_ptr<heif_context, HeifDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HeifDeleter>;
using Image = std::unique_ptr<heif_image, HeifDeleter>;
using Encoder = std::unique_ptr<heif_encoder, HeifDeleter>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, HeifDeleter>;
using Options = std::unique_ptr<heif_encoding_options, HeifDeleter>;

// Interleaved 8-bit RGB.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Turns a libheif error into a bool, printing the failed step and libheif's message to stderr, so
// each call site can return false in one line.
bool Check(heif_error error, const char *what)
{
    if (error.code == heif_error_Ok)
        return true;
    std::fprintf(stderr, "%s: %s\n", what, error.message);
    return false;
}

// Reads the file's primary image and decodes it to 8-bit interleaved RGB, then copies it into the
// tightly packed Picture; on any failure it returns false after Check has printed why.
bool DecodeSource(const fs::path &path, Picture &picture)
{
    const Context context(heif_context_alloc());
    if (!Check(heif_context_read_from_file(context.get(), path.c_str(), nullptr), "reading the source photo"))
        return false;
    heif_image_handle *rawHandle = nullptr;
    if (!Check(heif_context_get_primary_image_handle(context.get(), &rawHandle), "the source's primary image"))
        return false;
    const Handle handle(rawHandle);
    heif_image *rawImage = nullptr;
    if (!Check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr),
               "decoding the source"))
        return false;
    const Image image(rawImage);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    picture.width = heif_image_get_width(image.get(), heif_channel_interleaved);
    picture.height = heif_image_get_height(image.get(), heif_channel_interleaved);
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    // The plane's stride may be wider than width × 3 bytes, so rows are copied one by one and the
    // padding is dropped.
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(plane + ptrdiff_t(y) * stride, size_t(picture.width) * 3,
                    picture.rgb.begin() + ptrdiff_t(y) * picture.width * 3);
    return true;
}

// The source cropped to the target's aspect ratio about its centre and reduced by
// averaging the source pixels under each target pixel, so the fixture keeps the photo's
// texture without aliasing.
Picture Reduced(const Picture &source, int width, int height)
{
    // Takes the smaller ratio so the target fits inside the source. For example, 4032×3024 reduced
    // to 1440×960 gives min(2.8, 3.15) = 2.8 source pixels per target pixel.
    const double scale = std::min(double(source.width) / width, double(source.height) / height);
    // Centres the crop. In the same example, left = (4032 − 4032) / 2 = 0 and top = (3024 − 2688)
    // / 2 = 168, so target row 0 averages source rows 168 and 169.
    const double left = (source.width - width * scale) / 2;
    const double top = (source.height - height * scale) / 2;
    Picture target{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        const int y0 = int(top + y * scale);
        // The min keeps the block inside the source. The max gives every target pixel at least one
        // source row, which matters when scale is below 1 and two target rows start on the same
        // source row.
        const int y1 = std::max(y0 + 1, std::min(source.height, int(top + (y + 1) * scale)));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(left + x * scale);
            const int x1 = std::max(x0 + 1, std::min(source.width, int(left + (x + 1) * scale)));
            double sums[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sums[c] += source.rgb[(size_t(sy) * size_t(source.width) + size_t(sx)) * 3 + size_t(c)];
            // The block size varies by one row or column because its edges are truncated; dividing
            // by the actual count keeps each average exact.
            const double count = double(y1 - y0) * (x1 - x0);
            // Adding 0.5 before truncation rounds the average to the nearest 8-bit value.
            for (int c = 0; c < 3; ++c)
                target.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = uint8_t(sums[c] / count + 0.5);
        }
    }
    return target;
}

// Creates an empty interleaved RGB image with a plane of the given bit depth. Above 8 bits, each
// sample occupies a 16-bit little-endian slot. Returns null if libheif refuses either step.
Image RgbImage(int width, int height, int bits)
{
    heif_image *raw = nullptr;
    const heif_chroma chroma = bits > 8 ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB;
    if (!Check(heif_image_create(width, height, heif_colorspace_RGB, chroma, &raw), "creating an image"))
        return nullptr;
    Image image(raw);
    if (!Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, bits), "adding a plane"))
        return nullptr;
    return image;
}

Image EightBitImage(const Picture &picture)
{
    Image image = RgbImage(picture.width, picture.height, 8);
    if (!image)
        return nullptr;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.rgb.begin() + ptrdiff_t(y) * picture.width * 3, size_t(picture.width) * 3,
                    plane + ptrdiff_t(y) * stride);
    return image;
}

// The sRGB decoding curve: the linear segment below 0.04045, a 2.4 power with offset above it.
// Input and output are in 0..1.
double SrgbToLinear(double signal)
{
    return signal <= 0.04045 ? signal / 12.92 : std::pow((signal + 0.055) / 1.055, 2.4);
}

// The SMPTE ST 2084 (PQ) inverse EOTF. Luminance is normalised to its 10000 cd/m2 ceiling and
// clamped there, and the result is a 0..1 signal.
double NitsToPq(double nits)
{
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// The photo as a PQ HDR picture in BT.2020 primaries: its SDR white at the reference white
// of 203 cd/m2, and its brightest parts lifted towards 1000 cd/m2, as an HDR capture of the
// scene would hold them.
Image PqImage(const Picture &picture)
{
    Image image = RgbImage(picture.width, picture.height, 10);
    if (!image)
        return nullptr;
    // BT.709 to BT.2020 primaries (BT.2087).
    constexpr double toBt2020[3][3] = {{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
    std::vector<uint16_t> codes(4096);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height; ++y) {
        // The stride is in bytes, so the row is found in bytes before it is read as 16-bit
        // samples.
        auto *row = reinterpret_cast<uint16_t *>(plane + ptrdiff_t(y) * stride);
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t *pixel = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            const double linear[3] = {SrgbToLinear(pixel[0] / 255.0), SrgbToLinear(pixel[1] / 255.0),
                                      SrgbToLinear(pixel[2] / 255.0)};
            // BT.709 luma weights applied to linear light, so that lift depends on how bright the
            // pixel actually is.
            const double luminance = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
            // The sixth power leaves most tones almost alone and lifts only near-white ones. At
            // luminance 0.5 the factor is 1.0625; at 1.0 it is 5, so white reaches 203 × 5 = 1015
            // cd/m2.
            const double lift = 1 + 4 * std::pow(luminance, 6);
            for (int c = 0; c < 3; ++c) {
                const double wide =
                    toBt2020[c][0] * linear[0] + toBt2020[c][1] * linear[1] + toBt2020[c][2] * linear[2];
                // Each row of the matrix sums to about 1, so white stays white in BT.2020. The
                // 0..1 PQ signal is scaled to the 10-bit full code range 0..1023.
                row[x * 3 + c] = uint16_t(std::lround(NitsToPq(203.0 * lift * wide) * 1023));
            }
        }
    }
    return image;
}

// The photo at 10 bits per sample, each 8-bit value spread over the deeper range.
Image TenBitImage(const Picture &picture)
{
    Image image = RgbImage(picture.width, picture.height, 10);
    if (!image)
        return nullptr;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(plane + ptrdiff_t(y) * stride);
        for (size_t x = 0; x < size_t(picture.width) * 3; ++x)
            row[x] = uint16_t((picture.rgb[size_t(y) * size_t(picture.width) * 3 + x] * 1023 + 127) / 255);
    }
    return image;
}

// Builds an nclx colour description from code points given as ints. fullRange decides whether
// samples span the whole code range or the limited range.
Nclx MakeNclx(int primaries, int transfer, int matrix, bool fullRange)
{
    Nclx nclx(heif_nclx_color_profile_alloc());
    heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), uint16_t(transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(matrix));
    nclx->full_range_flag = fullRange ? 1 : 0;
    return nclx;
}

// One fixture's encoder settings. The defaults are HEVC at quality 90 with 4:2:0 chroma, no extra
// parameters, no colour description, a colour box and no thumbnail (thumbnailSide 0).
struct Encoding
{
    heif_compression_format format = heif_compression_HEVC;
    int quality = 90;
    const char *chroma = "420";
    std::vector<std::pair<std::string, std::string>> parameters;
    const heif_color_profile_nclx *nclx = nullptr; // the image's and the stream's description
    bool colourBox = true; // whether the file carries that description in an nclx box
    int thumbnailSide = 0;
};

// Encodes the image into a fresh context, optionally adds a thumbnail, and writes the file. Any
// failed libheif step stops it and returns false with the step printed.
bool Encode(heif_image *image, const Encoding &encoding, const fs::path &path)
{
    // The description is attached to the image as well as passed as the output profile below, so
    // the image and the stream carry the same description.
    if (encoding.nclx != nullptr)
        heif_image_set_nclx_color_profile(image, encoding.nclx);
    const Context context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    if (!Check(heif_context_get_encoder_for_format(context.get(), encoding.format, &rawEncoder), "finding an encoder"))
        return false;
    const Encoder encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), encoding.quality);
    if (!Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", encoding.chroma), "setting the chroma"))
        return false;
    for (const auto &[name, value] : encoding.parameters) {
        // Each extra parameter is set by name. An unknown name or a rejected value stops the
        // encode, with the parameter's name printed as the failed step.
        if (!Check(heif_encoder_set_parameter_string(encoder.get(), name.c_str(), value.c_str()), name.c_str()))
            return false;
    }
    const Options options(heif_encoding_options_alloc());
    options->output_nclx_profile = const_cast<heif_color_profile_nclx *>(encoding.nclx);
    // libheif 1.15 leaves the nclx box out unless this is off.
    options->macOS_compatibility_workaround_no_nclx_profile = encoding.colourBox ? 0 : 1;
    heif_image_handle *rawHandle = nullptr;
    if (!Check(heif_context_encode_image(context.get(), image, encoder.get(), options.get(), &rawHandle), "encoding"))
        return false;
    const Handle handle(rawHandle);
    // The thumbnail is encoded with the same encoder and options as the main image, at the given
    // side length.
    if (encoding.thumbnailSide > 0) {
        heif_image_handle *rawThumbnail = nullptr;
        if (!Check(heif_context_encode_thumbnail(context.get(), image, handle.get(), encoder.get(), options.get(),
                                                 encoding.thumbnailSide, &rawThumbnail),
                   "encoding the thumbnail"))
            return false;
        // The handle is held only so that it is released; the thumbnail stays in the context that
        // is written below.
        const Handle thumbnail(rawThumbnail);
    }
    // Writing to a side name and renaming afterwards means the final name only ever holds a
    // finished file. This matters because main skips files that already exist, so a half-written
    // file would never be redone.
    const fs::path partial = path.string() + ".partial";
    if (!Check(heif_context_write_to_file(context.get(), partial.c_str()), "writing"))
        return false;
    std::error_code error;
    fs::rename(partial, path, error);
    return !error;
}

// Looks for the bundled photo first under the working directory's parent. Failing that, it walks
// up every folder above the executable (found through /proc/self/exe) until it reaches the root.
fs::path DefaultSource()
{
    const fs::path relative = "shared/testdata/heic/pillow_heif/pug.heic";
    if (fs::exists(fs::path("..") / relative))
        return fs::path("..") / relative;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    for (fs::path folder = self.parent_path(); !error && folder.has_relative_path(); folder = folder.parent_path()) {
        if (fs::exists(folder / relative))
            return folder / relative;
    }
    // If nothing is found, the first candidate is returned anyway, so the decode error names a
    // concrete path.
    return fs::path("..") / relative;
}

} // namespace

// Exit codes are 2 for a usage error and 1 when the folder cannot be made, the source cannot be
// decoded or any fixture fails. Each fixture is made only if its file is missing.
int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <folder> [source.heic]\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const fs::path source = argc == 3 ? fs::path(argv[2]) : DefaultSource();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    const fs::path scalingList = folder / "x265-scaling-list.txt";
    const fs::path limitedRange = folder / "x265-scaling-lists-1440x960.heic";
    const fs::path pq = folder / "pq-422-2400x1600.hif";
    const fs::path avif = folder / "aom-q70-4032x3024.avif";
    const fs::path avif444 = folder / "aom-444-4032x3024.avif";
    const fs::path avif10 = folder / "aom-10bit-4032x3024.avif";
    const fs::path single = folder / "single-1440x960.heic";
    const fs::path tiny = folder / "tiny-300x200.heic";
    const fs::path all[] = {limitedRange, pq, avif, avif444, avif10, single, tiny};
    // When all seven fixtures exist, the program stops before initialising libheif or decoding the
    // large source.
    if (std::all_of(std::begin(all), std::end(all), [](const fs::path &path) { return fs::exists(path); }))
        return 0;

    // The source is decoded once, and every fixture below is derived from that same Picture.
    heif_init(nullptr);
    Picture photo;
    if (!DecodeSource(source, photo)) {
        std::fprintf(stderr, "cannot decode %s\n", source.c_str());
        return 1;
    }
    bool ok = true;
    if (!fs::exists(limitedRange)) {
        // The encoder takes the scaling lists as a file path, so the text is written next to the
        // fixtures before encoding.
        std::ofstream(scalingList) << X265ScalingList();
        // Limited range (full range false), and colourBox false below, so the description lives
        // only in the stream, as the header describes.
        const Nclx nclx = MakeNclx(1, 1, 1, false);
        Encoding encoding;
        encoding.quality = 85;
        encoding.parameters = {{"x265:scaling-list", scalingList.string()}};
        encoding.nclx = nclx.get();
        encoding.colourBox = false;
        encoding.thumbnailSide = 240;
        const Image image = EightBitImage(Reduced(photo, 1440, 960));
        // Encode runs before ok is read, so one failed fixture does not stop the rest. A null
        // image skips Encode and counts as a failure. The same pattern is used for every fixture
        // below.
        ok = image && Encode(image.get(), encoding, limitedRange) && ok;
    }
    if (!fs::exists(pq)) {
        // PQ transfer with BT.2020 primaries and matrix at limited range, matching the signal that
        // PqImage writes.
        const Nclx nclx = MakeNclx(9, 16, 9, false);
        Encoding encoding;
        encoding.chroma = "422";
        encoding.nclx = nclx.get();
        const Image image = PqImage(Reduced(photo, 2400, 1600));
        ok = image && Encode(image.get(), encoding, pq) && ok;
    }
    if (!fs::exists(avif)) {
        Encoding encoding;
        encoding.format = heif_compression_AV1;
        encoding.quality = 70;
        // The photo at its own size, with no reduction and no colour description.
        const Image image = EightBitImage(photo);
        ok = image && Encode(image.get(), encoding, avif) && ok;
    }
    if (!fs::exists(avif444)) {
        Encoding encoding;
        encoding.format = heif_compression_AV1;
        encoding.quality = 70;
        encoding.chroma = "444";
        const Image image = EightBitImage(photo);
        ok = image && Encode(image.get(), encoding, avif444) && ok;
    }
    if (!fs::exists(avif10)) {
        Encoding encoding;
        encoding.format = heif_compression_AV1;
        encoding.quality = 70;
        encoding.chroma = "422";
        // 4:2:2 rather than 4:2:0 for the 10-bit AV1 file, for the reason given in the header.
        const Image image = TenBitImage(photo);
        ok = image && Encode(image.get(), encoding, avif10) && ok;
    }
    // A single full-range description shared by the two small HEVC fixtures in the loop below.
    const Nclx fullRange = MakeNclx(1, 13, 6, true);
    for (const auto &[path, width, height] : {std::tuple{single, 1440, 960}, std::tuple{tiny, 300, 200}}) {
        if (fs::exists(path))
            continue;
        Encoding encoding;
        encoding.nclx = fullRange.get();
        const Image image = EightBitImage(Reduced(photo, width, height));
        // The same accumulation as above: a failure here is recorded but the loop goes on to the
        // next size.
        ok = image && Encode(image.get(), encoding, path) && ok;
    }
    heif_deinit();
    return ok ? 0 : 1;
}
