#include "convert/ScaledJpeg.h"

#include "convert/LongestSide.h"
#include "convert/PlaneScaler.h"

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kExifApp1 = JPEG_APP0 + 1;
constexpr int kIccApp2 = JPEG_APP0 + 2;
const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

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

void UseErrorManager(j_common_ptr info, ErrorManager &errors)
{
    info->err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpOnError;
    errors.base.output_message = IgnoreMessage;
}

// libjpeg's structs live on the heap, made before setjmp, so nothing the library touches
// is a local of a function it may jump out of.
struct Decompressor
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    ~Decompressor() { jpeg_destroy_decompress(&info); } // safe on a half-created struct
};

struct Compressor
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    unsigned char *buffer = nullptr; // jpeg_mem_dest's, grown by the library
    unsigned long size = 0;
    ~Compressor()
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// Decoded bands (one call of jpeg_read_raw_data each) wait for the scaler in a ring of this
// many: swscale keeps what it needs of a band once given it, so the full-size picture is
// never held, and the rows are still in the cache when they are scaled.
constexpr int kRingBands = 8;

// One component: its rows as decoded (at the scaled IDCT's size) and as they go to the
// encoder (at the target size, padded to whole blocks by repeating the edge samples).
struct Component
{
    AlignedPlane ring; // kRingBands bands of decoded rows
    int sourceWidth = 0, sourceHeight = 0;
    int decodedRowsPerBand = 0;
    std::vector<JSAMPROW> decodeRows;
    std::unique_ptr<PlaneScaler> scaler;
    int targetRows = 0; // complete so far
    AlignedPlane target;
    int width = 0, height = 0, paddedWidth = 0;
    int encodedRowsPerBand = 0;
    std::vector<JSAMPROW> encodeRows;
    int edgeRowsDone = 0;
};

// How far the decoding and the scaling have come, for the two threads to wait on each other.
struct Progress
{
    std::mutex mutex;
    std::condition_variable changed;
    int bandsDecoded = 0;
    int bandsScaled = 0;
    bool failed = false;
};

void Publish(Progress &progress, int &counter, int bands)
{
    {
        const std::lock_guard lock(progress.mutex);
        counter = bands;
    }
    progress.changed.notify_all();
}

// Waits until the band's place in the ring is free; false when the other side has failed.
bool WaitForRoom(Progress &progress, int band)
{
    std::unique_lock lock(progress.mutex);
    progress.changed.wait(lock, [&] { return progress.failed || progress.bandsScaled > band - kRingBands; });
    return !progress.failed;
}

void Fail(Progress &progress)
{
    {
        const std::lock_guard lock(progress.mutex);
        progress.failed = true;
    }
    progress.changed.notify_all();
}

// Waits until more than `seen` bands are decoded; their number, or -1 after a failure.
int WaitForBands(Progress &progress, int seen)
{
    std::unique_lock lock(progress.mutex);
    progress.changed.wait(lock, [&] { return progress.failed || progress.bandsDecoded > seen; });
    return progress.failed ? -1 : progress.bandsDecoded;
}

struct Job
{
    std::unique_ptr<Decompressor> decompressor = std::make_unique<Decompressor>();
    std::unique_ptr<Compressor> compressor = std::make_unique<Compressor>();
    std::vector<Component> components;
    std::vector<uint8_t> exif;
    JOCTET *icc = nullptr;
    unsigned iccSize = 0;
    QSize size;
    int quality = 90;
    int chromaHorizontal = 2, chromaVertical = 2; // output luma samples per chroma sample
    Progress progress;
    int totalBands = 0;
    int bandsSeen = 0; // decoded, as the encoding thread last saw
    int bandsFed = 0; // given to the scalers

    ~Job() { std::free(icc); }
};

bool Decode(Job &job)
{
    jpeg_decompress_struct &info = job.decompressor->info;
    if (setjmp(job.decompressor->errors.jump) != 0)
        return false;
    for (int band = 0; band < job.totalBands; ++band) {
        if (!WaitForRoom(job.progress, band))
            return false;
        JSAMPARRAY planes[3];
        for (size_t index = 0; index < job.components.size(); ++index) {
            Component &component = job.components[index];
            const int first = band % kRingBands * component.decodedRowsPerBand;
            for (int row = 0; row < component.decodedRowsPerBand; ++row)
                component.decodeRows[size_t(row)] = component.ring.row(first + row);
            planes[index] = component.decodeRows.data();
        }
        if (jpeg_read_raw_data(&info, planes, JDIMENSION(info.max_v_samp_factor * info.min_DCT_scaled_size)) == 0)
            return false;
        Publish(job.progress, job.progress.bandsDecoded, band + 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Gives the next decoded band, once there, to every component's scaler and frees its place.
bool ScaleNextBand(Job &job)
{
    const int band = job.bandsFed;
    if (band >= job.totalBands)
        return false;
    if (band >= job.bandsSeen) {
        job.bandsSeen = WaitForBands(job.progress, band);
        if (job.bandsSeen < 0)
            return false;
    }
    for (Component &component : job.components) {
        const int first = band * component.decodedRowsPerBand;
        const int rows = std::min(component.decodedRowsPerBand, component.sourceHeight - first);
        if (rows <= 0)
            continue;
        component.targetRows = component.scaler->addRows(
            component.ring.row(band % kRingBands * component.decodedRowsPerBand), component.ring.stride(), first, rows,
            component.target.data(), component.target.stride());
        if (component.targetRows < 0)
            return false;
    }
    job.bandsFed = band + 1;
    Publish(job.progress, job.progress.bandsScaled, job.bandsFed);
    return true;
}

// The rows of the next block row for jpeg_write_raw_data: right edges padded, rows below
// the picture repeating its last row.
JSAMPARRAY EncodeRows(Component &component, int firstRow)
{
    for (int row = 0; row < component.encodedRowsPerBand; ++row) {
        const int y = std::min(firstRow + row, component.height - 1);
        uint8_t *samples = component.target.row(y);
        if (y >= component.edgeRowsDone) {
            std::memset(samples + component.width, samples[component.width - 1],
                        size_t(component.paddedWidth - component.width));
            component.edgeRowsDone = y + 1;
        }
        component.encodeRows[size_t(row)] = samples;
    }
    return component.encodeRows.data();
}

void WriteMarkers(Job &job)
{
    jpeg_compress_struct &info = job.compressor->info;
    if (!job.exif.empty()) {
        std::vector<uint8_t> app1(sizeof kExifHeader + job.exif.size());
        std::memcpy(app1.data(), kExifHeader, sizeof kExifHeader);
        std::memcpy(app1.data() + sizeof kExifHeader, job.exif.data(), job.exif.size());
        jpeg_write_marker(&info, kExifApp1, app1.data(), unsigned(app1.size()));
    }
    if (job.icc != nullptr && job.iccSize > 0)
        jpeg_write_icc_profile(&info, job.icc, job.iccSize);
}

bool Encode(Job &job)
{
    jpeg_compress_struct &info = job.compressor->info;
    UseErrorManager(reinterpret_cast<j_common_ptr>(&info), job.compressor->errors);
    if (setjmp(job.compressor->errors.jump) != 0)
        return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &job.compressor->buffer, &job.compressor->size);
    info.image_width = JDIMENSION(job.size.width());
    info.image_height = JDIMENSION(job.size.height());
    const bool colour = job.components.size() == 3;
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_YCbCr : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(job.quality, 1, 100), TRUE);
    if (colour) {
        info.comp_info[0].h_samp_factor = job.chromaHorizontal;
        info.comp_info[0].v_samp_factor = job.chromaVertical;
    }
    info.raw_data_in = TRUE;
    jpeg_start_compress(&info, TRUE);
    WriteMarkers(job);
    const int lumaRowsPerBand = job.components[0].encodedRowsPerBand;
    while (info.next_scanline < info.image_height) {
        const int first = int(info.next_scanline);
        JSAMPARRAY planes[3];
        for (size_t index = 0; index < job.components.size(); ++index) {
            Component &component = job.components[index];
            const int componentFirst = first / lumaRowsPerBand * component.encodedRowsPerBand;
            const int needed = std::min(componentFirst + component.encodedRowsPerBand, component.height);
            while (component.targetRows < needed) {
                if (!ScaleNextBand(job))
                    return false;
            }
            planes[index] = EncodeRows(component, componentFirst);
        }
        if (jpeg_write_raw_data(&info, planes, JDIMENSION(lumaRowsPerBand)) == 0)
            return false;
    }
    jpeg_finish_compress(&info);
    return true;
}

// The IDCT scale n/8 to decode at: the smallest of 1/8, 1/4, 1/2 and 1 that still gives
// at least the target size. libjpeg-turbo has vector code for these; the other eighths run
// in plain C and, for chroma, scale up by odd factors, which measured slower than a full
// decode.
int DecodeEighths(QSize source, QSize target)
{
    for (int eighths : {1, 2, 4}) {
        const auto scaled = [&](int length) { return (length * eighths + 7) / 8; };
        if (scaled(source.width()) >= target.width() && scaled(source.height()) >= target.height())
            return eighths;
    }
    return 8;
}

// Reads the header and markers and sets up decoding and the planes; false for a JPEG this
// does not take.
bool Prepare(Job &job, const QByteArray &jpeg, int maxSide, ScaledJpeg &result)
{
    jpeg_decompress_struct &info = job.decompressor->info;
    UseErrorManager(reinterpret_cast<j_common_ptr>(&info), job.decompressor->errors);
    if (setjmp(job.decompressor->errors.jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_save_markers(&info, kExifApp1, 0xFFFF);
    jpeg_save_markers(&info, kIccApp2, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    result.size = QSize(int(info.image_width), int(info.image_height));
    job.size = FitLongestSide(result.size, maxSide);
    if (job.size == result.size) {
        result.result = ScaledJpeg::Result::AlreadyFits;
        return false;
    }
    const bool colour = info.jpeg_color_space == JCS_YCbCr && info.num_components == 3;
    if (!colour && !(info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1))
        return false;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == kExifApp1 && marker->data_length > sizeof kExifHeader
            && std::memcmp(marker->data, kExifHeader, sizeof kExifHeader) == 0) {
            job.exif.assign(marker->data + sizeof kExifHeader, marker->data + marker->data_length);
            SetExifPixelSize(job.exif, job.size);
            break;
        }
    }
    if (!jpeg_read_icc_profile(&info, &job.icc, &job.iccSize))
        job.icc = nullptr;

    if (colour) {
        const jpeg_component_info *c = info.comp_info;
        const bool chromaPlain =
            c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
        const bool is422 = chromaPlain && c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1;
        const bool is444 = chromaPlain && c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1;
        job.chromaHorizontal = is444 && job.quality >= 90 ? 1 : 2;
        job.chromaVertical = is422 || (is444 && job.quality >= 90) ? 1 : 2;
    }
    info.scale_num = unsigned(DecodeEighths(result.size, job.size));
    info.scale_denom = 8;
    info.raw_data_out = TRUE;
    info.out_color_space = info.jpeg_color_space;
    jpeg_start_decompress(&info);
    job.totalBands = int(info.total_iMCU_rows);

    job.components.resize(size_t(info.num_components));
    const int blockWidth = 8 * (colour ? job.chromaHorizontal : 1);
    const int blockHeight = 8 * (colour ? job.chromaVertical : 1);
    const int paddedWidth = (job.size.width() + blockWidth - 1) / blockWidth * blockWidth;
    const int paddedHeight = (job.size.height() + blockHeight - 1) / blockHeight * blockHeight;
    for (int index = 0; index < info.num_components; ++index) {
        const jpeg_component_info &decoded = info.comp_info[index];
        Component &component = job.components[size_t(index)];
        component.sourceWidth = int(decoded.downsampled_width);
        component.sourceHeight = int(decoded.downsampled_height);
        component.decodedRowsPerBand = decoded.v_samp_factor * decoded.DCT_scaled_size;
        component.decodeRows.resize(size_t(component.decodedRowsPerBand));
        component.ring = AlignedPlane(int(decoded.width_in_blocks) * decoded.DCT_scaled_size,
                                      kRingBands * component.decodedRowsPerBand);
        const int horizontal = index == 0 ? 1 : job.chromaHorizontal;
        const int vertical = index == 0 ? 1 : job.chromaVertical;
        component.width = (job.size.width() + horizontal - 1) / horizontal;
        component.height = (job.size.height() + vertical - 1) / vertical;
        component.paddedWidth = paddedWidth / horizontal;
        component.encodedRowsPerBand = blockHeight / vertical;
        component.encodeRows.resize(size_t(component.encodedRowsPerBand));
        component.target = AlignedPlane(component.paddedWidth, paddedHeight / vertical);
        if (!component.ring.isValid() || !component.target.isValid())
            return false;
    }
    return true;
}

// Made on the encoding thread: setting up the filters takes a few milliseconds that the
// decoding need not wait for.
bool MakeScalers(Job &job)
{
    for (Component &component : job.components) {
        component.scaler = std::make_unique<PlaneScaler>(component.sourceWidth, component.sourceHeight, component.width,
                                                         component.height, 8);
        if (!component.scaler->isValid())
            return false;
    }
    return true;
}

} // namespace

ScaledJpeg ScaleJpeg(const QByteArray &jpeg, int maxSide, int quality)
{
    ScaledJpeg result;
    const auto job = std::make_unique<Job>();
    job->quality = quality;
    if (!Prepare(*job, jpeg, maxSide, result))
        return result;
    // The decoding of the JPEG cannot be split (one entropy-coded stream), so it runs on
    // this thread while another scales and encodes the bands already decoded.
    bool encoded = false;
    std::thread encoder([&] {
        encoded = MakeScalers(*job) && Encode(*job);
        if (!encoded)
            Fail(job->progress);
    });
    const bool decoded = Decode(*job);
    if (!decoded)
        Fail(job->progress);
    encoder.join();
    if (!decoded || !encoded)
        return result;
    result.jpeg = QByteArray(reinterpret_cast<const char *>(job->compressor->buffer), qsizetype(job->compressor->size));
    result.result = ScaledJpeg::Result::Scaled;
    return result;
}
