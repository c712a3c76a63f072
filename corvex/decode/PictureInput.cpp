/*
 * Decodes JPEG and PNG files into a packed Picture, turns it upright by its EXIF Orientation, and
 * passes it to the lossy (JPEG or WebP) writer or the PNG writer. PictureKindOf reads the first
 * eight bytes to tell the formats apart. Each Convert function calls Decode, which rewinds the
 * file, runs DecodeJpeg or DecodePng, and then StandUpright. Each decoder keeps its library state
 * in a reader struct whose destructor frees it, and catches library errors with setjmp inside
 * small stage functions, so a bad file makes the call return false. LossyRows then serves rows as
 * 8-bit samples with the component count the lossy writer asks for.
 */
#include "corvex/decode/PictureInput.h"

#include "corvex/container/ExifBlock.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/picture/RowAdapters.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

namespace corvex {

namespace {

// A decoded picture, rows packed top to bottom; 16-bit samples in PNG's (big-endian) order.
struct Picture
{
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    // Either 8 or 16. JPEG pictures always keep 8; DecodePng sets 16 when the PNG has 16-bit
    // samples.
    int bits = 8;
    // True when a YCbCr JPEG's chroma was coded at a lower resolution than its luma;
    // ConvertPicture hands this to WriteJpeg.
    bool chromaSubsampled = false;
    JpegDensity density;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> icc;
    ExifBlock exif;

    // Bytes in one packed row, with no padding. For example, 16-bit RGBA 100 pixels wide gives 100
    // * 4 * 2 = 800.
    size_t rowBytes() const { return size_t(width) * size_t(channels) * size_t(bits / 8); }
};

// Rejects a zero side, a side above kMaxSide, and a pixel count above kMaxPixels. The product is
// taken in 64 bits, so two large sides cannot wrap around before the comparison.
bool WithinLimits(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && width <= uint32_t(kMaxSide) && height <= uint32_t(kMaxSide)
           && int64_t(width) * int64_t(height) <= kMaxPixels;
}

// The EXIF block of a JPEG's APP1 segment or a PNG's eXIf chunk (TIFF data), read as the
// library reads a HEIF photo's: with its Orientation noted and rewritten to 1.
ExifBlock ExifOfTiff(const uint8_t *tiff, size_t size)
{
    // The four zero bytes in front of the TIFF data give it the layout of a HEIF Exif item, whose
    // first four bytes give the offset to the TIFF header. Here that offset is zero, so the header
    // follows at once.
    std::vector<uint8_t> item(4 + size, 0);
    std::memcpy(item.data() + 4, tiff, size);
    return ParseHeifExif(item.data(), item.size());
}

// ---- JPEG ----------------------------------------------------------------------------

struct JpegErrors
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOnJpegError(j_common_ptr info)
{
    // libjpeg requires that error_exit never returns. This jumps back to the most recent setjmp on
    // the reader's jump buffer, which ReadJpegHeader or ReadJpegRows made.
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// Swallows libjpeg's warnings and traces instead of letting them be printed.
void IgnoreJpegMessage(j_common_ptr) {}

// On the heap, so that nothing libjpeg touches is a local of a function that calls setjmp.
struct JpegReader
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    bool created = false;
    // Set by jpeg_read_icc_profile, which allocates with malloc; that is why the destructor
    // releases it with std::free.
    JOCTET *icc = nullptr;
    unsigned iccSize = 0;

    ~JpegReader()
    {
        std::free(icc);
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

constexpr int kJpegExifMarker = JPEG_APP0 + 1;
constexpr int kJpegIccMarker = JPEG_APP0 + 2;

bool ReadJpegHeader(JpegReader &reader, std::FILE *file)
{
    reader.info.err = jpeg_std_error(&reader.errors.base);
    reader.errors.base.error_exit = JumpOnJpegError;
    reader.errors.base.output_message = IgnoreJpegMessage;
    // The jump point is set before jpeg_create_decompress, so an error in any call below lands
    // here. ReadJpegRows sets its own jump point, because this one is no longer valid once this
    // function has returned.
    if (setjmp(reader.errors.jump) != 0)
        return false;
    jpeg_create_decompress(&reader.info);
    // The flag is set only after creation succeeds, so the destructor never destroys a struct that
    // was never created.
    reader.created = true;
    jpeg_stdio_src(&reader.info, file);
    // Markers must be registered before jpeg_read_header, or libjpeg skips them. A limit of 0xFFFF
    // keeps each APP1 and APP2 marker whole; jpeg_read_icc_profile depends on the saved APP2
    // markers.
    jpeg_save_markers(&reader.info, kJpegExifMarker, 0xFFFF);
    jpeg_save_markers(&reader.info, kJpegIccMarker, 0xFFFF);
    if (jpeg_read_header(&reader.info, TRUE) != JPEG_HEADER_OK)
        return false;
    // A JPEG without a profile, or with a broken one, still decodes; it simply carries no ICC
    // data.
    if (!jpeg_read_icc_profile(&reader.info, &reader.icc, &reader.iccSize))
        reader.iccSize = 0;
    return true;
}

// Decodes every row into pixels (rowBytes apart), after the output colour space is set.
bool ReadJpegRows(JpegReader &reader, uint8_t *pixels, size_t rowBytes)
{
    // A libjpeg error in any call below returns false. The caller then destroys the reader,
    // together with any partly filled pixels.
    if (setjmp(reader.errors.jump) != 0)
        return false;
    jpeg_start_decompress(&reader.info);
    while (reader.info.output_scanline < reader.info.output_height) {
        // Each scanline is written straight into its place in the picture, one row per call, at
        // output_scanline * rowBytes.
        JSAMPROW row = pixels + size_t(reader.info.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&reader.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&reader.info);
    return true;
}

// CMYK as Adobe's writers store it (inverted), made RGB in place.
void CmykToRgb(Picture &picture)
{
    // This conversion works in place. Pixel i is read from bytes 4i to 4i+3 and written to bytes
    // 3i to 3i+2, so a write never reaches the bytes of a pixel that is still to be read.
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    uint8_t *data = picture.pixels.data();
    for (size_t index = 0; index < pixels; ++index) {
        const uint8_t *cmyk = data + index * 4;
        const unsigned black = cmyk[3];
        uint8_t *rgb = data + index * 3;
        // The inverted samples act as (255 - C) and so on, so multiplying by the inverted K gives
        // RGB directly. For example, C = 200 and K = 255 give red = 200 * 255 / 255 = 200. With K
        // = 0, the pixel is black.
        const uint8_t red = uint8_t(cmyk[0] * black / 255);
        const uint8_t green = uint8_t(cmyk[1] * black / 255);
        const uint8_t blue = uint8_t(cmyk[2] * black / 255);
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
    }
    // The buffer shrinks from four bytes per pixel to three only after every pixel has been
    // converted.
    picture.pixels.resize(pixels * 3);
    picture.channels = 3;
}

bool DecodeJpeg(std::FILE *file, Picture &picture)
{
    const auto reader = std::make_unique<JpegReader>();
    if (!ReadJpegHeader(*reader, file))
        return false;
    jpeg_decompress_struct &info = reader->info;
    // The size is checked before any pixel memory is allocated.
    if (!WithinLimits(info.image_width, info.image_height))
        return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // CMYK and YCCK both come out as four-component CMYK, which CmykToRgb then converts.
    // Everything else that is not grey asks libjpeg for RGB.
    info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    picture.width = int(info.image_width);
    picture.height = int(info.image_height);
    // While the picture is CMYK it has 4 channels, so rowBytes gives the 4-byte rows that libjpeg
    // writes. The count becomes 3 after conversion.
    picture.channels = cmyk ? 4 : grey ? 1 : 3;
    // The test compares component 0 (luma) with component 1 only. For example, sampling factors of
    // 2x2 for luma and 1x1 for Cb (4:2:0) give true, and 1x1 for both (4:4:4) gives false.
    picture.chromaSubsampled = info.jpeg_color_space == JCS_YCbCr && info.num_components == 3
                               && (info.comp_info[0].h_samp_factor > info.comp_info[1].h_samp_factor
                                   || info.comp_info[0].v_samp_factor > info.comp_info[1].v_samp_factor);
    // The density is taken only from a JFIF header with both densities non-zero; otherwise
    // picture.density keeps its default.
    if (info.saw_JFIF_marker && info.X_density > 0 && info.Y_density > 0)
        picture.density = {info.density_unit, info.X_density, info.Y_density};
    picture.pixels.resize(picture.rowBytes() * size_t(picture.height));
    // The first APP1 marker that starts with the six-byte Exif signature is used. Other APP1
    // markers are passed over, and anything after the first match is ignored.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == kJpegExifMarker && marker->data_length > 6
            && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            picture.exif = ExifOfTiff(marker->data + 6, marker->data_length - 6);
            break;
        }
    }
    if (reader->iccSize > 0)
        picture.icc.assign(reader->icc, reader->icc + reader->iccSize);
    if (!ReadJpegRows(*reader, picture.pixels.data(), picture.rowBytes()))
        return false;
    if (cmyk)
        CmykToRgb(picture);
    return true;
}

// ---- PNG -----------------------------------------------------------------------------

void IgnorePngWarning(png_structp, png_const_charp) {}

struct PngReader
{
    png_structp png = nullptr;
    png_infop info = nullptr;

    // Frees both the read struct and the info struct, and skips the info struct when it was never
    // created.
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool ReadPngHeader(PngReader &reader, std::FILE *file)
{
    // libpng longjmps here on any error in the calls below. As with JPEG, ReadPngRows sets its own
    // jump point before reading the pixels.
    if (setjmp(png_jmpbuf(reader.png)) != 0)
        return false;
    png_init_io(reader.png, file);
    // libpng rejects a header wider or taller than kMaxSide in png_read_info, before anything is
    // allocated.
    png_set_user_limits(reader.png, uint32_t(kMaxSide), uint32_t(kMaxSide));
    png_read_info(reader.png, reader.info);
    // Palettes, transparency colours and samples of fewer than 8 bits become plain samples.
    png_set_expand(reader.png);
    // Makes png_read_image run all seven Adam7 passes into the full rows, so an interlaced PNG
    // fills the same buffer as a plain one.
    png_set_interlace_handling(reader.png);
    // Applies the transforms registered above. After this, the channel count, bit depth and row
    // bytes queried by DecodePng describe the expanded output. 16-bit samples are not stripped or
    // swapped, so they stay big-endian.
    png_read_update_info(reader.png, reader.info);
    return true;
}

bool ReadPngRows(PngReader &reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png)) != 0)
        return false;
    png_read_image(reader.png, rows);
    png_read_end(reader.png, nullptr);
    return true;
}

bool DecodePng(std::FILE *file, Picture &picture)
{
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnorePngWarning);
    if (reader.png == nullptr)
        return false;
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr || !ReadPngHeader(reader, file))
        return false;
    const uint32_t width = png_get_image_width(reader.png, reader.info);
    const uint32_t height = png_get_image_height(reader.png, reader.info);
    const int channels = png_get_channels(reader.png, reader.info);
    const int bits = png_get_bit_depth(reader.png, reader.info);
    // After expansion, bit depths of 1, 2 and 4 have already become 8, so only 8 and 16 can pass
    // this check.
    if (!WithinLimits(width, height) || channels < 1 || channels > 4 || (bits != 8 && bits != 16))
        return false;
    picture.width = int(width);
    picture.height = int(height);
    picture.channels = channels;
    picture.bits = bits;
    // Makes sure libpng will write exactly rowBytes into each row pointer given below; otherwise a
    // row could run past its place in the buffer.
    if (png_get_rowbytes(reader.png, reader.info) != picture.rowBytes())
        return false;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(reader.png, reader.info, &name, &compression, &profile, &profileSize) != 0 && profileSize > 0)
        picture.icc.assign(profile, profile + profileSize);
    png_uint_32 perMetreX = 0, perMetreY = 0;
    int unit = 0;
    if (png_get_pHYs(reader.png, reader.info, &perMetreX, &perMetreY, &unit) != 0 && unit == PNG_RESOLUTION_METER
        && perMetreX > 0 && perMetreY > 0) {
        // Converts PNG's pixels per metre to dots per inch, clamped to between 1 and 65535. For
        // example, 3780 per metre * 0.0254 = 96.012, which becomes 96.
        const auto dotsPerInch = [](png_uint_32 perMetre) {
            return int(std::clamp<long>(std::lround(double(perMetre) * 0.0254), 1, 65535));
        };
        // A unit of 1 is the JFIF code for dots per inch.
        picture.density = {1, dotsPerInch(perMetreX), dotsPerInch(perMetreY)};
    }
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(reader.png, reader.info, &exifSize, &exif) != 0 && exifSize > 0)
        picture.exif = ExifOfTiff(exif, exifSize);
    picture.pixels.resize(picture.rowBytes() * size_t(picture.height));
    // The row pointers point into picture.pixels, so pixels must not be resized between here and
    // the end of ReadPngRows.
    std::vector<png_bytep> rows(size_t(picture.height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = picture.pixels.data() + y * picture.rowBytes();
    return ReadPngRows(reader, rows.data());
}

// ---- Upright -------------------------------------------------------------------------

template <size_t Bytes> struct Pixel
{
    uint8_t bytes[Bytes];
};

// Stored pixel (x, y) of a width x height picture for each upright pixel, by EXIF Orientation.
template <size_t Bytes> void Turn(const Picture &from, Picture &to, int orientation)
{
    const auto *source = reinterpret_cast<const Pixel<Bytes> *>(from.pixels.data());
    auto *target = reinterpret_cast<Pixel<Bytes> *>(to.pixels.data());
    const size_t w = size_t(from.width);
    const size_t h = size_t(from.height);
    const Orientation turn = OrientationFor(orientation);
    for (size_t y = 0; y < size_t(to.height); ++y) {
        Pixel<Bytes> *row = target + y * size_t(to.width);
        for (size_t x = 0; x < size_t(to.width); ++x) {
            // For quarter turns, the target's columns walk the source's rows. The flips are
            // applied after the swap, in source coordinates.
            size_t sx = turn.swapsSides ? y : x;
            size_t sy = turn.swapsSides ? x : y;
            if (turn.flipX)
                sx = w - 1 - sx;
            if (turn.flipY)
                sy = h - 1 - sy;
            row[x] = source[sy * w + sx];
        }
    }
}

void StandUpright(Picture &picture)
{
    const int orientation = picture.exif.orientation;
    // Orientation 1 means already upright, and values outside 2 to 8 are not valid EXIF
    // orientations; in both cases the picture stays as stored.
    if (orientation < 2 || orientation > 8)
        return;
    Picture turned;
    // Orientations 5 to 8 include a quarter turn, so the width and height trade places. For
    // example, a 4000 x 3000 picture with orientation 6 becomes 3000 x 4000.
    const bool quarter = orientation >= 5;
    turned.width = quarter ? picture.height : picture.width;
    turned.height = quarter ? picture.width : picture.height;
    turned.channels = picture.channels;
    turned.bits = picture.bits;
    turned.pixels.resize(picture.pixels.size());
    // The bytes per pixel are channels times bytes per sample. This gives 1 (grey), 2 (grey with
    // alpha, or 16-bit grey), 3 (RGB), 4 (RGBA, or 16-bit grey with alpha), 6 (16-bit RGB) and 8
    // (16-bit RGBA).
    switch (size_t(picture.channels) * size_t(picture.bits / 8)) {
    case 1:
        Turn<1>(picture, turned, orientation);
        break;
    case 2:
        Turn<2>(picture, turned, orientation);
        break;
    case 3:
        Turn<3>(picture, turned, orientation);
        break;
    case 4:
        Turn<4>(picture, turned, orientation);
        break;
    case 6:
        Turn<6>(picture, turned, orientation);
        break;
    case 8:
        Turn<8>(picture, turned, orientation);
        break;
    default:
        // For any other pixel size, the picture is left unturned and unchanged.
        return;
    }
    picture.width = turned.width;
    picture.height = turned.height;
    if (quarter)
        std::swap(picture.density.horizontal, picture.density.vertical);
    picture.pixels = std::move(turned.pixels);
}

bool Decode(std::FILE *file, PictureKind kind, Picture &picture)
{
    // PictureKindOf reads with pread and does not move the file position, but the file may have
    // been read before. Rewinding makes both decoders start at byte 0.
    std::rewind(file);
    const bool decoded = kind == PictureKind::jpeg ? DecodeJpeg(file, picture) : DecodePng(file, picture);
    if (!decoded)
        return false;
    StandUpright(picture);
    return true;
}

// The picture's rows as a lossy encoder takes them: 8 bits, grey or RGB (RGBA for a WebP of
// a picture with alpha; a JPEG has none).
class LossyRows : public RowSource
{
public:
    LossyRows(const Picture &picture, int components)
        : m_picture(picture), m_components(components), m_row(size_t(picture.width) * size_t(components))
    {}

    // Returns a row either from inside the picture itself or from m_row. The m_row pointer stays
    // valid only until the next call, because each call overwrites that buffer.
    const uint8_t *row(int y) override
    {
        const uint8_t *source = m_picture.pixels.data() + size_t(y) * m_picture.rowBytes();
        // If the samples are already 8-bit with the wanted component count, the stored row is
        // returned without a copy.
        if (m_picture.bits == 8 && m_picture.channels == m_components)
            return source;
        const int channels = m_picture.channels;
        const bool grey = channels <= 2;
        for (size_t x = 0; x < size_t(m_picture.width); ++x) {
            for (int c = 0; c < m_components; ++c) {
                // A grey source fills every colour component from channel 0, and component 3
                // (alpha) from channel 1. This case arises only for a WebP with alpha, where grey
                // with alpha becomes RGBA.
                const int from = grey ? (c == 3 ? 1 : 0) : c;
                const size_t at = x * size_t(channels) + size_t(from);
                m_row[x * size_t(m_components) + size_t(c)] =
                    m_picture.bits == 8
                        ? source[at]
                        : uint8_t(((source[at * 2] << 8 | source[at * 2 + 1]) * 255u + 32767u) / 65535u);
            }
        }
        return m_row.data();
    }

private:
    const Picture &m_picture;
    int m_components;
    std::vector<uint8_t> m_row;
};

} // namespace

PictureKind PictureKindOf(std::FILE *file)
{
    uint8_t head[8] = {};
    // pread reads at offset 0 without moving the FILE position. A file shorter than eight bytes is
    // reported as none.
    if (::pread(::fileno(file), head, sizeof head, 0) != ssize_t(sizeof head))
        return PictureKind::none;
    // A JPEG starts with the SOI marker FF D8, followed by the FF of the next marker.
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return PictureKind::jpeg;
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PictureKind::png;
    return PictureKind::none;
}

Outcome ConvertPicture(std::FILE *file, PictureKind kind, const Destination &destination, int quality, bool keepExif)
{
    Picture picture;
    if (!Decode(file, kind, picture))
        return Outcome::NotDecoded();
    const bool grey = picture.channels <= 2;
    const bool alpha = picture.channels == 2 || picture.channels == 4;
    const bool webp = destination.format == LossyFormat::webp;
    // Alpha is kept only for WebP; a JPEG gets 1 or 3 components. For example, grey with alpha
    // gives 4 components for WebP and 1 for JPEG.
    const int components = webp && alpha ? 4 : grey ? 1 : 3;
    // rows refers to picture, which must stay alive until WriteJpeg has returned. Moving
    // picture.icc out in that call leaves the pixels untouched.
    LossyRows rows(picture, components);
    JpegJob job;
    job.width = picture.width;
    job.height = picture.height;
    job.components = components;
    job.rows = &rows;
    job.density = picture.density;
    return WriteJpeg(job, quality, picture.chromaSubsampled, std::move(picture.icc), picture.exif, keepExif,
                     destination);
}

Outcome ConvertPictureToPng(std::FILE *file, PictureKind kind, const Destination &destination, bool keepExif)
{
    Picture picture;
    if (!Decode(file, kind, picture))
        return Outcome::NotDecoded();
    PngJob job;
    job.width = picture.width;
    job.height = picture.height;
    job.channels = picture.channels;
    job.bitDepth = picture.bits;
    const size_t rowBytes = picture.rowBytes();
    // The lambda captures picture by reference, so it may be called only while WritePng runs. It
    // copies each stored row unchanged, keeping 16-bit samples and alpha.
    job.fillRow = [&picture, rowBytes](int y, uint8_t *out) {
        std::memcpy(out, picture.pixels.data() + size_t(y) * rowBytes, rowBytes);
    };
    return WritePng(job, std::move(picture.icc), picture.exif, keepExif, destination);
}

} // namespace corvex
