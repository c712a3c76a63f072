#include "corvex/encode/WriteOutput.h"

#include "corvex/container/PhotoMetadata.h"
#include "corvex/container/PixelSize.h"
#include "corvex/encode/AvifWriter.h"
#include "corvex/encode/PendingFile.h"
#include "corvex/encode/PngWriter.h"
#include "corvex/encode/WebpWriter.h"
#include "corvex/picture/JpegDownscale.h"
#include "corvex/picture/PngDownscale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace corvex {

namespace {

// The buffer is the output here: one that cannot grow is an output that cannot be written.
Outcome EncodeJpegToMemory(const JpegJob &job, const Destination &destination)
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

// A WebP or an AVIF, whose encoders give the whole file at once.
Outcome WriteEncoded(std::vector<uint8_t> (*encode)(const JpegJob &), const JpegJob &job,
                     const Destination &destination)
{
    if (destination.path == nullptr) {
        std::vector<uint8_t> encoded = encode(job);
        if (encoded.empty())
            return Outcome::NotDecoded();
        auto *buffer = static_cast<uint8_t *>(std::malloc(encoded.size()));
        if (buffer == nullptr)
            return Outcome::OutputUnwritable(ENOMEM);
        std::memcpy(buffer, encoded.data(), encoded.size());
        *destination.memory = buffer;
        *destination.memorySize = encoded.size();
        return Outcome::Done();
    }
    // Opened before encoding, as for a JPEG: an output that cannot be made is told at once.
    PendingFile output(destination.path);
    if (!output.isOpen())
        return Outcome::OutputUnwritable(output.error());
    const std::vector<uint8_t> encoded = encode(job);
    if (encoded.empty())
        return Outcome::NotDecoded();
    if (!output.write(encoded.data(), encoded.size()))
        return Outcome::OutputUnwritable(output.error());
    return output.commit() ? Outcome::Done() : Outcome::OutputUnwritable(output.error());
}

// The picture as 8-bit PNG rows. The job's rows come one after another and the PNG writer
// fills its rows on several threads, so they are gathered first: this is for pictures
// scaled down to look at. Raw planes are JPEG's own YCbCr (BT.601, full range), turned to
// RGB as a JPEG decoder turns them.
Outcome WritePngOfPicture(const JpegJob &job, const Destination &destination)
{
    if (destination.path == nullptr)
        return Outcome::Argument();
    const int channels = job.rawPlanes != nullptr ? 3 : job.components;
    const size_t rowBytes = size_t(job.width) * size_t(channels);
    std::vector<uint8_t> rows(rowBytes * size_t(job.height));
    if (job.rawPlanes != nullptr) {
        if (job.rawRowsReady && !job.rawRowsReady(job.height))
            return Outcome::NotDecoded();
        const Ycc420Planes &planes = *job.rawPlanes;
        for (int y = 0; y < job.height; ++y) {
            const int chromaRow = planes.chroma422 ? y : y / 2;
            const uint8_t *luma = planes.luma + ptrdiff_t(y) * planes.lumaStride;
            const uint8_t *blue = planes.blueDiff + ptrdiff_t(chromaRow) * planes.blueStride;
            const uint8_t *red = planes.redDiff + ptrdiff_t(chromaRow) * planes.redStride;
            uint8_t *out = rows.data() + size_t(y) * rowBytes;
            for (int x = 0; x < job.width; ++x) {
                const float l = luma[x];
                const float cb = float(blue[x / 2]) - 128.0f;
                const float cr = float(red[x / 2]) - 128.0f;
                const auto clamp = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
                out[size_t(x) * 3] = clamp(l + 1.402f * cr);
                out[size_t(x) * 3 + 1] = clamp(l - 0.344136f * cb - 0.714136f * cr);
                out[size_t(x) * 3 + 2] = clamp(l + 1.772f * cb);
            }
        }
    } else {
        if (job.rows == nullptr)
            return Outcome::NotDecoded();
        for (int y = 0; y < job.height; ++y) {
            const uint8_t *row = job.rows->row(y);
            if (row == nullptr)
                return Outcome::NotDecoded();
            std::memcpy(rows.data() + size_t(y) * rowBytes, row, rowBytes);
        }
    }
    PngJob png;
    png.width = job.width;
    png.height = job.height;
    png.channels = channels;
    png.bitDepth = 8;
    png.fillRow = [&rows, rowBytes](int y, uint8_t *out) {
        std::memcpy(out, rows.data() + size_t(y) * rowBytes, rowBytes);
    };
    png.iccProfile = job.iccProfile;
    png.exifTiff = job.exifTiff;
    PendingFile output(destination.path);
    if (!output.isOpen())
        return Outcome::OutputUnwritable(output.error());
    if (!EncodePng(png, output))
        return output.error() != 0 ? Outcome::OutputUnwritable(output.error()) : Outcome::NotDecoded();
    return output.commit() ? Outcome::Done() : Outcome::OutputUnwritable(output.error());
}

// The base JPEG encoded whole, then written with the gain map after it; the base alone when
// the map does not fit the picture or cannot be attached.
Outcome WriteWithGainMap(const JpegJob &job, const std::function<const GainMap *()> &gainMap, PixelSize upright,
                         const Destination &destination)
{
    // Opened before encoding, as for a plain JPEG: an output that cannot be made is told at once.
    std::optional<PendingFile> output;
    if (destination.path != nullptr) {
        output.emplace(destination.path);
        if (!output->isOpen())
            return Outcome::OutputUnwritable(output->error());
    }
    uint8_t *encoded = nullptr;
    size_t encodedSize = 0;
    Destination memory = destination;
    memory.path = nullptr;
    memory.memory = &encoded;
    memory.memorySize = &encodedSize;
    const Outcome base = EncodeJpegToMemory(job, memory);
    if (!base.done())
        return base;
    std::vector<uint8_t> jpeg(encoded, encoded + encodedSize);
    std::free(encoded);
    // A map of another shape than the picture belongs to some other turn or crop of it.
    static const GainMap kNone;
    const GainMap *found = gainMap();
    const GainMap &map = found != nullptr ? *found : kNone;
    const double mapAspect = map.height > 0 ? double(map.width) / double(map.height) : 0.0;
    const double pictureAspect = double(upright.width) / double(upright.height);
    if (map.width > 0 && std::abs(mapAspect / pictureAspect - 1.0) < 0.02) {
        const int width = std::max(1, int(std::lround(double(map.width) * job.width / upright.width)));
        const int height = std::max(1, int(std::lround(double(map.height) * job.height / upright.height)));
        const GainMap scaled = width < map.width ? ScaledGainMap(map, width, height) : GainMap{};
        std::vector<uint8_t> withMap = AttachGainMap(jpeg, width < map.width ? scaled : map, job.quality);
        if (!withMap.empty())
            jpeg = std::move(withMap);
    }
    if (destination.path == nullptr) {
        auto *buffer = static_cast<uint8_t *>(std::malloc(jpeg.size()));
        if (buffer == nullptr)
            return Outcome::OutputUnwritable(ENOMEM);
        std::memcpy(buffer, jpeg.data(), jpeg.size());
        *destination.memory = buffer;
        *destination.memorySize = jpeg.size();
        return Outcome::Done();
    }
    if (!output->write(jpeg.data(), jpeg.size()))
        return Outcome::OutputUnwritable(output->error());
    return output->commit() ? Outcome::Done() : Outcome::OutputUnwritable(output->error());
}

// The photo's EXIF block as it goes with the picture written, its pixel size that of the
// upright picture as scaled; null when none is kept.
const std::vector<uint8_t> *KeptExif(const ExifBlock &exif, bool keepExif, PixelSize upright,
                                     const Destination &destination, std::vector<uint8_t> &kept)
{
    if (!keepExif || exif.tiff.empty())
        return nullptr;
    kept = exif.tiff;
    // A block that cannot be searched for a location is not handed on with one.
    if (destination.removeLocation && !RemoveLocation(kept))
        return nullptr;
    SetTurnedExifPixelSize(kept, upright);
    if (const PixelSize written = FitLongestSide(upright, destination.maxSide); written != upright)
        SetExifPixelSize(kept, written);
    return &kept;
}

} // namespace

Outcome WriteJpeg(JpegJob job, int quality, bool photoIs420, std::vector<uint8_t> icc, const ExifBlock &exif,
                  bool keepExif, const Destination &destination)
{
    job.quality = std::clamp(quality, 1, 100);
    // Chroma no finer than the photo has; at high quality keep all the photo has.
    job.chroma420 = photoIs420 || job.quality < 90;
    std::vector<uint8_t> exifTiff;
    job.exifTiff = KeptExif(exif, keepExif, {job.width, job.height}, destination, exifTiff);
    // A WebP or an AVIF is always YCbCr: its decoders give RGB, whatever the photo's profile says.
    // A PNG of the picture keeps grey, with its alpha.
    const bool greyOutput =
        job.rawPlanes == nullptr
        && (destination.format == LossyFormat::jpeg ? job.components == 1
                                                    : destination.format == LossyFormat::png && job.components <= 2);
    icc = ProfileFor(std::move(icc), greyOutput);
    job.iccProfile = &icc;
    const PixelSize upright{job.width, job.height};
    JpegDownscale downscale;
    if (!downscale.apply(job, destination.maxSide))
        return Outcome::NotDecoded();

    if (destination.format == LossyFormat::webp)
        return WriteEncoded(EncodeWebp, job, destination);
    if (destination.format == LossyFormat::avif)
        return WriteEncoded(EncodeAvif, job, destination);
    if (destination.format == LossyFormat::png)
        return WritePngOfPicture(job, destination);
    if (job.rawPlanes == nullptr && job.components == 4)
        return Outcome::NotDecoded();
    if (destination.gainMap && upright.width > 0 && upright.height > 0)
        return WriteWithGainMap(job, destination.gainMap, upright, destination);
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

Outcome WriteDeepAvif(DeepAvifJob job, const ExifBlock &exif, bool keepExif, const Destination &destination)
{
    std::vector<uint8_t> exifTiff;
    job.exifTiff = KeptExif(exif, keepExif, {job.width, job.height}, destination, exifTiff);
    std::optional<PendingFile> output;
    if (destination.path != nullptr) {
        output.emplace(destination.path);
        if (!output->isOpen())
            return Outcome::OutputUnwritable(output->error());
    }
    const std::vector<uint8_t> encoded = EncodeDeepAvif(job);
    if (encoded.empty())
        return Outcome::NotDecoded();
    if (!output) {
        auto *buffer = static_cast<uint8_t *>(std::malloc(encoded.size()));
        if (buffer == nullptr)
            return Outcome::OutputUnwritable(ENOMEM);
        std::memcpy(buffer, encoded.data(), encoded.size());
        *destination.memory = buffer;
        *destination.memorySize = encoded.size();
        return Outcome::Done();
    }
    if (!output->write(encoded.data(), encoded.size()))
        return Outcome::OutputUnwritable(output->error());
    return output->commit() ? Outcome::Done() : Outcome::OutputUnwritable(output->error());
}

Outcome WritePng(PngJob job, std::vector<uint8_t> icc, const ExifBlock &exif, bool keepExif,
                 const Destination &destination)
{
    if (destination.path == nullptr)
        return Outcome::Argument();
    icc = ProfileFor(std::move(icc), job.channels <= 2);
    job.iccProfile = &icc;
    std::vector<uint8_t> exifTiff;
    job.exifTiff = KeptExif(exif, keepExif, {job.width, job.height}, destination, exifTiff);
    PngDownscale downscale;
    if (!downscale.apply(job, destination.maxSide))
        return Outcome::NotDecoded();
    PendingFile output(destination.path);
    if (!output.isOpen())
        return Outcome::OutputUnwritable(output.error());
    if (!EncodePng(job, output))
        return output.error() != 0 ? Outcome::OutputUnwritable(output.error()) : Outcome::NotDecoded();
    return output.commit() ? Outcome::Done() : Outcome::OutputUnwritable(output.error());
}

} // namespace corvex
