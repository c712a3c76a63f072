/*
 * Turns the job's picture into a lossy WebP file in memory. EncodeWebp checks the size and the
 * source, sets up a libwebp config, then fills a WebPPicture in one of three ways: YCbCr planes
 * mapped through range tables into its 4:2:0 planes, grey rows mapped to luma with neutral chroma,
 * or RGB/RGBA rows gathered and imported. The encoder writes into a MemoryWriter, and WithChunks
 * adds the ICC and EXIF chunks through the mux API. The small wrapper classes free their libwebp
 * structs on scope exit, so the early returns do not leak them.
 */
#include "corvex/encode/WebpWriter.h"

#include "corvex/picture/Ycc420Bands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <webp/encode.h>
#include <webp/mux.h>

namespace corvex {

namespace {

// Chosen by measurement on 12 MP phone photos: method 2 encodes in half the time of
// libwebp's default 4, files as small, 0.3 to 0.7 dB below it; 3 is as slow as 4, and 0
// and 1 give larger files for little time saved. Threads (thread_level) gained nothing.
constexpr int kMethod = 2;

// Owns a WebPPicture and frees its pixel buffers once; copying is deleted so that no second free
// can happen.
class Picture
{
public:
    Picture() { m_ok = WebPPictureInit(&m_picture) != 0; }
    ~Picture() { WebPPictureFree(&m_picture); }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    bool ok() const { return m_ok; }
    WebPPicture &get() { return m_picture; }

private:
    WebPPicture m_picture{};
    bool m_ok = false;
};

// Holds the encoder's output buffer, which is released on destruction, so the bytes must be copied
// out (WithChunks does) before EncodeWebp returns.
class MemoryWriter
{
public:
    MemoryWriter() { WebPMemoryWriterInit(&m_writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&m_writer); }
    MemoryWriter(const MemoryWriter &) = delete;
    MemoryWriter &operator=(const MemoryWriter &) = delete;
    WebPMemoryWriter &get() { return m_writer; }

private:
    WebPMemoryWriter m_writer{};
};

// Holds the file the mux assembles; it is cleared on destruction, after WithChunks has copied its
// bytes into the returned vector.
class Data
{
public:
    Data() { WebPDataInit(&m_data); }
    ~Data() { WebPDataClear(&m_data); }
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
    WebPData &get() { return m_data; }

private:
    WebPData m_data{};
};

struct MuxDelete
{
    void operator()(WebPMux *mux) const { WebPMuxDelete(mux); }
};
using MuxPtr = std::unique_ptr<WebPMux, MuxDelete>;

// Full-range (JFIF) BT.601 samples to the limited range libwebp's YUV input is in.
struct RangeTables
{
    std::array<uint8_t, 256> luma{}, chroma{};
    RangeTables()
    {
        for (int v = 0; v < 256; ++v) {
            // Maps 0..255 onto 16..235 with rounding: v=255 gives 16 + 55972/255 = 16 + 219 = 235,
            // and v=0 gives 16.
            luma[size_t(v)] = uint8_t(16 + (v * 219 + 127) / 255);
            const int c = (v - 128) * 224;
            // Negative offsets are rounded on their magnitude because integer division truncates
            // toward zero, which keeps the mapping symmetric about 128: v=0 gives 128 - 28799/255
            // = 16, and v=255 gives 128 + 28575/255 = 240.
            chroma[size_t(v)] = uint8_t(128 + (c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255)));
        }
    }
};

const RangeTables &Tables()
{
    // A function-local static, built once on the first call.
    static const RangeTables tables;
    return tables;
}

void MapRow(const uint8_t *source, int width, const std::array<uint8_t, 256> &table, uint8_t *target)
{
    for (int x = 0; x < width; ++x)
        target[x] = table[source[x]];
}

bool FillFromPlanes(const JpegJob &job, WebPPicture &picture)
{
    const RangeTables &tables = Tables();
    // Rounds up so that an odd width keeps its last chroma column: a width of 5 gives 3.
    const int chromaWidth = (job.width + 1) / 2;
    return Ycc420Rows(
        job,
        [&](int y, const uint8_t *luma) {
            MapRow(luma, job.width, tables.luma, picture.y + ptrdiff_t(y) * picture.y_stride);
        },
        [&](int cy, const uint8_t *blue, const uint8_t *red) {
            MapRow(blue, chromaWidth, tables.chroma, picture.u + ptrdiff_t(cy) * picture.uv_stride);
            MapRow(red, chromaWidth, tables.chroma, picture.v + ptrdiff_t(cy) * picture.uv_stride);
        });
}

bool FillGrey(const JpegJob &job, WebPPicture &picture)
{
    const RangeTables &tables = Tables();
    for (int y = 0; y < job.height; ++y) {
        const uint8_t *row = job.rows->row(y);
        if (row == nullptr)
            return false;
        MapRow(row, job.width, tables.luma, picture.y + ptrdiff_t(y) * picture.y_stride);
    }
    const int chromaHeight = (job.height + 1) / 2;
    for (int cy = 0; cy < chromaHeight; ++cy) {
        // Neutral chroma (128) across the whole stride, padding included, makes the picture grey.
        std::memset(picture.u + ptrdiff_t(cy) * picture.uv_stride, 128, size_t(picture.uv_stride));
        std::memset(picture.v + ptrdiff_t(cy) * picture.uv_stride, 128, size_t(picture.uv_stride));
    }
    return true;
}

bool ImportRows(const JpegJob &job, WebPPicture &picture)
{
    // The import calls take one buffer with a stride, and the source hands out rows one at a time,
    // so the rows are first gathered into a contiguous block. A null row fails the whole import.
    const size_t rowBytes = size_t(job.width) * size_t(job.components);
    std::vector<uint8_t> pixels(rowBytes * size_t(job.height));
    for (int y = 0; y < job.height; ++y) {
        const uint8_t *row = job.rows->row(y);
        if (row == nullptr)
            return false;
        std::memcpy(pixels.data() + size_t(y) * rowBytes, row, rowBytes);
    }
    if (job.components == 4)
        return WebPPictureImportRGBA(&picture, pixels.data(), int(rowBytes)) != 0;
    return WebPPictureImportRGB(&picture, pixels.data(), int(rowBytes)) != 0;
}

// The encoded bitstream with the profile and EXIF chunks beside it.
std::vector<uint8_t> WithChunks(const WebPMemoryWriter &bitstream, const JpegJob &job)
{
    const bool hasIcc = job.iccProfile != nullptr && !job.iccProfile->empty();
    const bool hasExif = job.exifTiff != nullptr && !job.exifTiff->empty();
    // Without metadata the bare bitstream is already a complete file, so the mux is skipped.
    if (!hasIcc && !hasExif)
        return {bitstream.mem, bitstream.mem + bitstream.size};
    const MuxPtr mux(WebPMuxNew());
    // Any mux failure returns an empty vector, which EncodeWebp's callers treat as an encoding
    // failure.
    if (!mux)
        return {};
    const WebPData image{bitstream.mem, bitstream.size};
    // A copy flag of 0 makes the mux reference the bitstream rather than copy it. This is fine
    // here because the mux is destroyed before the writer's buffer is.
    if (WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK)
        return {};
    if (hasIcc) {
        const WebPData icc{job.iccProfile->data(), job.iccProfile->size()};
        if (WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) != WEBP_MUX_OK)
            return {};
    }
    if (hasExif) {
        const WebPData exif{job.exifTiff->data(), job.exifTiff->size()};
        if (WebPMuxSetChunk(mux.get(), "EXIF", &exif, 0) != WEBP_MUX_OK)
            return {};
    }
    Data assembled;
    if (WebPMuxAssemble(mux.get(), &assembled.get()) != WEBP_MUX_OK)
        return {};
    return {assembled.get().bytes, assembled.get().bytes + assembled.get().size};
}

} // namespace

std::vector<uint8_t> EncodeWebp(const JpegJob &job)
{
    if (job.width <= 0 || job.height <= 0 || job.width > WEBP_MAX_DIMENSION || job.height > WEBP_MAX_DIMENSION)
        return {};
    if (job.rawPlanes == nullptr && job.rows == nullptr)
        return {};
    WebPConfig config;
    if (WebPConfigInit(&config) == 0)
        return {};
    // Out-of-range quality is clamped, so 0 encodes at 1 and 150 at 100.
    config.quality = float(std::clamp(job.quality, 1, 100));
    config.method = kMethod;
    if (WebPValidateConfig(&config) == 0)
        return {};

    Picture picture;
    if (!picture.ok())
        return {};
    WebPPicture &p = picture.get();
    p.width = job.width;
    p.height = job.height;
    bool filled = false;
    // The plane and grey paths need buffers allocated first. The RGB import allocates its own. Any
    // other component count leaves filled false, so the result is empty.
    if (job.rawPlanes != nullptr || job.components == 1) {
        p.use_argb = 0;
        p.colorspace = WEBP_YUV420;
        if (WebPPictureAlloc(&p) == 0)
            return {};
        filled = job.rawPlanes != nullptr ? FillFromPlanes(job, p) : FillGrey(job, p);
    } else if (job.components == 3 || job.components == 4) {
        filled = ImportRows(job, p);
    }
    if (!filled)
        return {};

    MemoryWriter writer;
    // WebPMemoryWrite appends each encoded chunk to the writer passed through custom_ptr.
    p.writer = WebPMemoryWrite;
    p.custom_ptr = &writer.get();
    if (WebPEncode(&config, &p) == 0)
        return {};
    return WithChunks(writer.get(), job);
}

} // namespace corvex
