#include "corvex/encode/PngWriter.h"

#include "corvex/encode/PendingFile.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace corvex {

namespace {

// libdeflate's level 2 with the Up filter on every row: measured on 12 MP phone photos,
// files within 1 % of libpng's default (zlib level 6, adaptive filters) at a sixth of its
// time; the adaptive filter choice cost more time and gave larger files (README).
constexpr int kDeflateLevel = 2;
// A preview is stored uncompressed and unfiltered: a file manager reads it once and keeps
// its own copy in its cache, and compressing even at the fastest level took a tenth of a
// thumbnail's processor time (README).
constexpr int kPreviewDeflateLevel = 0;
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterUp = 2;
// IDAT chunks of at most this many bytes, so no chunk length comes near PNG's 2^31 limit.
constexpr size_t kIdatChunk = size_t(1) << 24;

struct CompressorFree
{
    void operator()(libdeflate_compressor *p) const { libdeflate_free_compressor(p); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, CompressorFree>;

void PutU32(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

bool WriteChunk(PendingFile &file, const char type[4], const uint8_t *data, size_t size)
{
    if (size > 0x7fffffffu)
        return false;
    uint8_t header[8];
    PutU32(header, uint32_t(size));
    std::memcpy(header + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, header + 4, 4);
    if (size > 0)
        crc = libdeflate_crc32(crc, data, size);
    uint8_t trailer[4];
    PutU32(trailer, crc);
    return file.write(header, 8) && file.write(data, size) && file.write(trailer, 4);
}

struct Compressed
{
    // Left uninitialised: only the pages the compressor writes become resident.
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

Compressed ZlibCompress(libdeflate_compressor *compressor, const uint8_t *data, size_t size)
{
    Compressed out;
    const size_t bound = libdeflate_zlib_compress_bound(compressor, size);
    out.data = std::make_unique_for_overwrite<uint8_t[]>(bound);
    out.size = libdeflate_zlib_compress(compressor, data, size, out.data.get(), bound);
    return out;
}

// Rows [first, last) of the filtered image: each row's filter byte and samples, then the
// Up filter applied from the bottom row upwards so every row still sees its raw neighbour.
// `above` is the raw row over `first`, or null for the image's top row. A preview's rows
// stay unfiltered.
void FilterBand(const PngJob &job, size_t rowBytes, uint8_t *filtered, int first, int last, const uint8_t *above)
{
    const size_t stride = rowBytes + 1;
    for (int y = first; y < last; ++y) {
        uint8_t *row = filtered + size_t(y) * stride;
        row[0] = job.preview ? kFilterNone : kFilterUp;
        job.fillRow(y, row + 1);
    }
    if (job.preview)
        return;
    for (int y = last - 1; y >= first; --y) {
        uint8_t *row = filtered + size_t(y) * stride + 1;
        const uint8_t *previous = y > first ? row - stride : above;
        if (previous == nullptr)
            continue;
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = uint8_t(row[i] - previous[i]);
    }
}

} // namespace

bool EncodePng(const PngJob &job, PendingFile &file)
{
    if (job.width <= 0 || job.height <= 0 || !job.fillRow || (job.bitDepth != 8 && job.bitDepth != 16)
        || job.channels < 1 || job.channels > 4 || !file.isOpen())
        return false;
    const size_t rowBytes = size_t(job.width) * size_t(job.channels) * size_t(job.bitDepth / 8);
    const size_t stride = rowBytes + 1;
    std::vector<uint8_t> filtered(stride * size_t(job.height));

    // The bands are filled on both cores; the second band's top row needs the raw row above
    // it, which the first band overwrites, so it is filled once more on its own.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    const int bands = std::min(threads, std::max(1, job.height / 64));
    std::vector<std::vector<uint8_t>> aboveRows;
    aboveRows.resize(size_t(bands));
    {
        std::vector<std::jthread> workers;
        for (int band = 1; band < bands; ++band) {
            const int first = int(int64_t(job.height) * band / bands);
            const int last = int(int64_t(job.height) * (band + 1) / bands);
            aboveRows[size_t(band)].resize(rowBytes);
            workers.emplace_back([&job, &filtered, &aboveRows, rowBytes, first, last, band] {
                job.fillRow(first - 1, aboveRows[size_t(band)].data());
                FilterBand(job, rowBytes, filtered.data(), first, last, aboveRows[size_t(band)].data());
            });
        }
        FilterBand(job, rowBytes, filtered.data(), 0, int(int64_t(job.height) / bands), nullptr);
    }

    const CompressorPtr compressor(libdeflate_alloc_compressor(job.preview ? kPreviewDeflateLevel : kDeflateLevel));
    if (!compressor)
        return false;
    if (job.sourceDone)
        job.sourceDone();
    const Compressed idat = ZlibCompress(compressor.get(), filtered.data(), filtered.size());
    filtered = {};
    if (idat.size == 0)
        return false;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const uint8_t kColourTypes[5] = {0, 0, 4, 2, 6};
    uint8_t header[13];
    PutU32(header, uint32_t(job.width));
    PutU32(header + 4, uint32_t(job.height));
    header[8] = uint8_t(job.bitDepth);
    header[9] = kColourTypes[job.channels];
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filtering, no interlace
    if (!file.write(kSignature, sizeof kSignature) || !WriteChunk(file, "IHDR", header, sizeof header))
        return false;

    if (job.iccProfile != nullptr && !job.iccProfile->empty()) {
        static const char kName[] = "ICC Profile"; // written with its terminating zero
        std::vector<uint8_t> chunk(kName, kName + sizeof kName);
        chunk.push_back(0); // compression method: deflate
        const Compressed profile = ZlibCompress(compressor.get(), job.iccProfile->data(), job.iccProfile->size());
        if (profile.size == 0)
            return false;
        chunk.insert(chunk.end(), profile.data.get(), profile.data.get() + profile.size);
        if (!WriteChunk(file, "iCCP", chunk.data(), chunk.size()))
            return false;
    }
    if (job.exifTiff != nullptr && !job.exifTiff->empty()
        && !WriteChunk(file, "eXIf", job.exifTiff->data(), job.exifTiff->size()))
        return false;

    for (size_t offset = 0; offset < idat.size; offset += kIdatChunk) {
        if (!WriteChunk(file, "IDAT", idat.data.get() + offset, std::min(kIdatChunk, idat.size - offset)))
            return false;
    }
    return WriteChunk(file, "IEND", nullptr, 0);
}

} // namespace corvex
