#include "corvex/encode/JpegWriter.h"

#include "corvex/container/ExifBlock.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace corvex {

namespace {

constexpr int kExifApp1 = JPEG_APP0 + 1;
// An APP1 segment's length field counts itself: 65535 - 2 bytes of payload at most.
constexpr size_t kMaxApp1Payload = 65533;

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void IgnoreMessage(j_common_ptr) {}

// Lives on the heap so that nothing the encoder touches is a local of the function that
// calls setjmp.
struct Compressor
{
    jpeg_compress_struct info{};
    ErrorManager errors{};

    ~Compressor() { jpeg_destroy_compress(&info); } // safe on a half-created struct: mem is null
};

// The EXIF block's APP1 segment ("Exif\0\0" and the fitted TIFF data); empty for none.
std::vector<uint8_t> ExifApp1(const JpegJob &job)
{
    if (job.exifTiff == nullptr || job.exifTiff->empty())
        return {};
    const std::vector<uint8_t> tiff = FitExif(*job.exifTiff, kMaxApp1Payload - 6);
    if (tiff.empty())
        return {};
    std::vector<uint8_t> app1(6 + tiff.size());
    std::memcpy(app1.data(), "Exif\0\0", 6);
    std::copy(tiff.begin(), tiff.end(), app1.begin() + 6);
    return app1;
}

// Writes the markers; a failed write jumps out of here, so nothing in it has a destructor.
void WriteMarkers(jpeg_compress_struct &info, const std::vector<uint8_t> &app1, const JpegJob &job)
{
    if (!app1.empty())
        jpeg_write_marker(&info, kExifApp1, app1.data(), unsigned(app1.size()));
    if (job.iccProfile != nullptr && !job.iccProfile->empty())
        jpeg_write_icc_profile(&info, job.iccProfile->data(), unsigned(job.iccProfile->size()));
}

// Rows of one plane for the raw-data interface; rows past the image repeat the last one
// and a row narrower than the encoder's block width is padded with its last sample.
class RawPlaneRows
{
public:
    RawPlaneRows(const uint8_t *plane, int stride, int width, int height, int paddedWidth, int rowsPerCall)
        : m_plane(plane), m_stride(stride), m_width(width), m_height(height), m_paddedWidth(paddedWidth),
          m_pointers(size_t(rowsPerCall))
    {
        if (paddedWidth > width)
            m_scratch.resize(size_t(paddedWidth) * size_t(rowsPerCall));
    }

    JSAMPARRAY fill(int firstRow)
    {
        for (size_t i = 0; i < m_pointers.size(); ++i) {
            const int y = std::min(firstRow + int(i), m_height - 1);
            const uint8_t *source = m_plane + size_t(y) * size_t(m_stride);
            if (m_scratch.empty()) {
                m_pointers[i] = const_cast<JSAMPROW>(source);
            } else {
                uint8_t *target = m_scratch.data() + i * size_t(m_paddedWidth);
                std::memcpy(target, source, size_t(m_width));
                std::memset(target + m_width, source[m_width - 1], size_t(m_paddedWidth - m_width));
                m_pointers[i] = target;
            }
        }
        return m_pointers.data();
    }

private:
    const uint8_t *m_plane;
    int m_stride, m_width, m_height, m_paddedWidth;
    std::vector<JSAMPROW> m_pointers;
    std::vector<uint8_t> m_scratch;
};

int RoundUp(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

bool EncodeJpeg(const JpegJob &job, std::FILE *file)
{
    if (job.width <= 0 || job.height <= 0 || job.width > JPEG_MAX_DIMENSION || job.height > JPEG_MAX_DIMENSION)
        return false;
    if (job.rawPlanes == nullptr && job.rows == nullptr)
        return false;

    // Everything with a destructor is made before setjmp; after a longjmp only these remain.
    const auto compressor = std::make_unique<Compressor>();
    std::unique_ptr<RawPlaneRows> rawRows[3];
    const bool raw444 = job.rawPlanes != nullptr && job.rawPlanes->chroma444;
    // 4:4:4 planes for a 4:2:0 JPEG go in as YCbCr rows, for libjpeg to average the chroma.
    const bool yccRows = raw444 && job.chroma420;
    const bool rawData = job.rawPlanes != nullptr && !yccRows;
    // jpeg_write_raw_data takes one row of MCUs at a time: 8 rows of each component for
    // 4:2:2 (luma sampled 2 x 1) and 4:4:4, 16 luma and 8 chroma rows for 4:2:0 (2 x 2).
    const bool raw422 = job.rawPlanes != nullptr && job.rawPlanes->chroma422;
    const int mcuRows = raw422 || raw444 ? 8 : 16;
    if (rawData) {
        const int chromaWidth = raw444 ? job.width : (job.width + 1) / 2;
        const int chromaHeight = raw422 || raw444 ? job.height : (job.height + 1) / 2;
        const int chromaPadded = raw444 ? RoundUp(job.width, 8) : RoundUp(job.width, 16) / 2;
        const Ycc420Planes &p = *job.rawPlanes;
        rawRows[0] =
            std::make_unique<RawPlaneRows>(p.luma, p.lumaStride, job.width, job.height, RoundUp(job.width, 8), mcuRows);
        rawRows[1] =
            std::make_unique<RawPlaneRows>(p.blueDiff, p.blueStride, chromaWidth, chromaHeight, chromaPadded, 8);
        rawRows[2] = std::make_unique<RawPlaneRows>(p.redDiff, p.redStride, chromaWidth, chromaHeight, chromaPadded, 8);
    }
    std::vector<uint8_t> interleaved(yccRows ? size_t(job.width) * 3 : 0);

    const std::vector<uint8_t> app1 = ExifApp1(job);

    jpeg_compress_struct &info = compressor->info;
    info.err = jpeg_std_error(&compressor->errors.base);
    compressor->errors.base.error_exit = JumpOnError;
    compressor->errors.base.output_message = IgnoreMessage;
    if (setjmp(compressor->errors.jump) != 0)
        return false;

    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(job.width);
    info.image_height = JDIMENSION(job.height);
    if (job.rawPlanes != nullptr) {
        info.input_components = 3;
        info.in_color_space = JCS_YCbCr;
    } else {
        info.input_components = job.components;
        info.in_color_space = job.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    }
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(job.quality, 1, 100), TRUE);
    if (job.density.horizontal > 0 && job.density.vertical > 0) {
        info.density_unit = UINT8(job.density.unit);
        info.X_density = UINT16(job.density.horizontal);
        info.Y_density = UINT16(job.density.vertical);
    }
    if (info.num_components == 3) {
        const bool subsampled = raw444 ? job.chroma420 : job.chroma420 || job.rawPlanes != nullptr;
        const int factor = subsampled ? 2 : 1;
        info.comp_info[0].h_samp_factor = factor;
        info.comp_info[0].v_samp_factor = raw422 ? 1 : factor;
    }
    // The photo's chroma planes are used as they are, without resampling them again.
    info.raw_data_in = rawData;
    jpeg_start_compress(&info, TRUE);
    WriteMarkers(info, app1, job);

    if (rawData) {
        while (info.next_scanline < info.image_height) {
            const int first = int(info.next_scanline);
            if (job.rawRowsReady && !job.rawRowsReady(std::min(first + mcuRows, job.height)))
                return false;
            const int chromaFirst = raw422 || raw444 ? first : first / 2;
            JSAMPARRAY planes[3] = {rawRows[0]->fill(first), rawRows[1]->fill(chromaFirst),
                                    rawRows[2]->fill(chromaFirst)};
            if (jpeg_write_raw_data(&info, planes, JDIMENSION(mcuRows)) == 0)
                return false;
        }
    } else if (yccRows) {
        const Ycc420Planes &p = *job.rawPlanes;
        while (info.next_scanline < info.image_height) {
            const int y = int(info.next_scanline);
            if (job.rawRowsReady && y % mcuRows == 0 && !job.rawRowsReady(std::min(y + mcuRows, job.height)))
                return false;
            const uint8_t *luma = p.luma + ptrdiff_t(y) * p.lumaStride;
            const uint8_t *blue = p.blueDiff + ptrdiff_t(y) * p.blueStride;
            const uint8_t *red = p.redDiff + ptrdiff_t(y) * p.redStride;
            uint8_t *out = interleaved.data();
            for (int x = 0; x < job.width; ++x, out += 3) {
                out[0] = luma[x];
                out[1] = blue[x];
                out[2] = red[x];
            }
            JSAMPROW row = interleaved.data();
            if (jpeg_write_scanlines(&info, &row, 1) != 1)
                return false;
        }
    } else {
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(job.rows->row(int(info.next_scanline)));
            if (row == nullptr || jpeg_write_scanlines(&info, &row, 1) != 1)
                return false;
        }
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace corvex
