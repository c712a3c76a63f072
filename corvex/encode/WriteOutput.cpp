#include "corvex/encode/WriteOutput.h"

#include "corvex/container/PhotoMetadata.h"
#include "corvex/container/PixelSize.h"
#include "corvex/encode/AvifWriter.h"
#include "corvex/encode/PendingFile.h"
#include "corvex/encode/PngWriter.h"
#include "corvex/encode/SizeFit.h"
#include "corvex/encode/WebpWriter.h"
#include "corvex/picture/JpegDownscale.h"
#include "corvex/picture/PngDownscale.h"
#include "corvex/picture/SrgbTransform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The output file of a destination with a path, opened before encoding so that one which
// cannot be made is told at once; left empty when the file is handed over in memory.
Outcome OpenOutput(const Destination &destination, std::optional<PendingFile> &output)
{
    if (destination.path != nullptr) {
        output.emplace(destination.path);
        if (!output->isOpen())
            return Outcome::OutputUnwritable(output->error());
    }
    return Outcome::Done();
}

// A file encoded whole, written to the output and committed, or, without one, handed over
// in a buffer of its own for the caller to free.
Outcome HandOver(const std::vector<uint8_t> &bytes, std::optional<PendingFile> &output, const Destination &destination)
{
    if (!output) {
        auto *buffer = static_cast<uint8_t *>(std::malloc(bytes.size()));
        if (buffer == nullptr)
            return Outcome::OutputUnwritable(ENOMEM);
        std::memcpy(buffer, bytes.data(), bytes.size());
        *destination.memory = buffer;
        *destination.memorySize = bytes.size();
        return Outcome::Done();
    }
    if (!output->write(bytes.data(), bytes.size()))
        return Outcome::OutputUnwritable(output->error());
    return output->commit() ? Outcome::Done() : Outcome::OutputUnwritable(output->error());
}

// A WebP or an AVIF, whose encoders give the whole file at once.
Outcome WriteEncoded(std::vector<uint8_t> (*encode)(const JpegJob &), const JpegJob &job,
                     const Destination &destination)
{
    std::optional<PendingFile> output;
    if (const Outcome opened = OpenOutput(destination, output); !opened.done())
        return opened;
    const std::vector<uint8_t> encoded = encode(job);
    if (encoded.empty())
        return Outcome::NotDecoded();
    return HandOver(encoded, output, destination);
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
    png.preview = destination.preview;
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
    std::optional<PendingFile> output;
    if (const Outcome opened = OpenOutput(destination, output); !opened.done())
        return opened;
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
    return HandOver(jpeg, output, destination);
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

// The encoder's bytes, into memory; nullopt when the picture could not be had or the buffer
// could not grow.
std::optional<std::vector<uint8_t>> EncodeJpegBytes(const JpegJob &job)
{
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *stream = ::open_memstream(&buffer, &size);
    if (stream == nullptr)
        return std::nullopt;
    const bool encoded = EncodeJpeg(job, stream);
    const bool closed = std::fclose(stream) == 0;
    const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (!encoded || !closed || size == 0)
        return std::nullopt;
    return std::vector<uint8_t>(buffer, buffer + size);
}

// Rows gathered from a source that hands each row once, to be handed again for each encoding.
class KeptRows : public RowSource
{
public:
    KeptRows(size_t rowBytes, std::vector<uint8_t> samples) : m_rowBytes(rowBytes), m_samples(std::move(samples)) {}
    const uint8_t *row(int y) override { return m_samples.data() + size_t(y) * m_rowBytes; }

private:
    size_t m_rowBytes;
    std::vector<uint8_t> m_samples;
};

// The job's picture complete in memory, so that it can be encoded again and again: planes as
// they are once every row is in place, rows gathered. False when the picture cannot be had.
bool KeepPicture(JpegJob &job, std::optional<KeptRows> &kept)
{
    if (job.rawPlanes != nullptr) {
        if (job.rawRowsReady && !job.rawRowsReady(job.height))
            return false;
        job.rawRowsReady = nullptr;
        return true;
    }
    if (job.rows == nullptr)
        return false;
    const size_t rowBytes = size_t(job.width) * size_t(job.components);
    std::vector<uint8_t> samples(rowBytes * size_t(job.height));
    for (int y = 0; y < job.height; ++y) {
        const uint8_t *row = job.rows->row(y);
        if (row == nullptr)
            return false;
        std::memcpy(samples.data() + size_t(y) * rowBytes, row, rowBytes);
    }
    kept.emplace(rowBytes, std::move(samples));
    job.rows = &*kept;
    return true;
}

// The picture, kept, written at the highest quality and largest size whose output holds at
// most the destination's maxBytes. The EXIF block's pixel size follows a picture made smaller.
Outcome WriteWithinSize(JpegJob job, bool photoIs420, const Destination &destination)
{
    std::optional<PendingFile> output;
    if (const Outcome opened = OpenOutput(destination, output); !opened.done())
        return opened;
    std::optional<KeptRows> kept;
    if (!KeepPicture(job, kept))
        return Outcome::NotDecoded();
    const PixelSize size{job.width, job.height};
    const int longestSide = std::max(size.width, size.height);
    const SizedEncoder encode = [&](int quality, int side) -> std::optional<std::vector<uint8_t>> {
        JpegJob attempt = job;
        attempt.quality = quality;
        attempt.chroma420 = photoIs420 || quality < 90;
        std::vector<uint8_t> exifOfSize;
        JpegDownscale downscale;
        if (side != longestSide) {
            if (job.exifTiff != nullptr) {
                exifOfSize = *job.exifTiff;
                SetExifPixelSize(exifOfSize, FitLongestSide(size, side));
                attempt.exifTiff = &exifOfSize;
            }
            if (!downscale.apply(attempt, side))
                return std::nullopt;
        }
        switch (destination.format) {
        case LossyFormat::webp:
            return EncodeWebp(attempt);
        case LossyFormat::avif:
            return EncodeAvif(attempt);
        case LossyFormat::jpeg:
        case LossyFormat::png:
            break;
        }
        return EncodeJpegBytes(attempt);
    };
    const SizeFit fit = FitWithin(destination.maxBytes, job.quality, longestSide, encode);
    if (fit.result == SizeFit::Result::tooLarge)
        return Outcome::TooLarge();
    if (fit.result != SizeFit::Result::fitted)
        return Outcome::NotDecoded();
    if (const Outcome handed = HandOver(fit.bytes, output, destination); !handed.done())
        return handed;
    if (destination.fit != nullptr) {
        const PixelSize written = FitLongestSide(size, fit.longestSide);
        *destination.fit = corvex_fit{fit.quality,    fit.scaled ? 1 : 0, written.width,
                                      written.height, fit.encodes,        int64_t(fit.bytes.size())};
    }
    return Outcome::Done();
}

} // namespace

bool TakesPlanes444(const Destination &destination, int width, int height)
{
    const PixelSize size{width, height};
    return destination.format == LossyFormat::jpeg && FitLongestSide(size, destination.maxSide) == size;
}

Outcome WriteJpeg(JpegJob job, int quality, bool photoIs420, std::vector<uint8_t> icc, const ExifBlock &exif,
                  bool keepExif, const Destination &destination)
{
    if (job.rawPlanes != nullptr && job.rawPlanes->chroma444 && !TakesPlanes444(destination, job.width, job.height))
        return Outcome::NotDecoded();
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
    if (!downscale.apply(job, destination.maxSide, destination.preview))
        return Outcome::NotDecoded();
    // After scaling down: fewer pixels to transform.
    std::unique_ptr<SrgbRows> srgbRows;
    std::unique_ptr<SrgbPlanes> srgbPlanes;
    if (destination.toSrgb)
        MakeJpegJobSrgb(job, icc, srgbRows, srgbPlanes);

    if (destination.maxBytes > 0 && destination.format != LossyFormat::png) {
        if (destination.format == LossyFormat::jpeg && job.rawPlanes == nullptr && job.components == 4)
            return Outcome::NotDecoded();
        return WriteWithinSize(std::move(job), photoIs420, destination);
    }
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
    if (const Outcome opened = OpenOutput(destination, output); !opened.done())
        return opened;
    const std::vector<uint8_t> encoded = EncodeDeepAvif(job);
    if (encoded.empty())
        return Outcome::NotDecoded();
    return HandOver(encoded, output, destination);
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
    if (destination.toSrgb)
        MakePngJobSrgb(job, icc);
    PendingFile output(destination.path);
    if (!output.isOpen())
        return Outcome::OutputUnwritable(output.error());
    if (!EncodePng(job, output))
        return output.error() != 0 ? Outcome::OutputUnwritable(output.error()) : Outcome::NotDecoded();
    return output.commit() ? Outcome::Done() : Outcome::OutputUnwritable(output.error());
}

} // namespace corvex
