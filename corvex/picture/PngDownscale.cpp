/*
 * Scales a PNG job's picture down before it reaches the encoder. Source rows are pulled once from
 * the job's fillRow, top to bottom in bands of kBandRows, and split into one plane per channel
 * with colour premultiplied by alpha. Each plane goes to its own resampler from the scaler module.
 * When every band is in, sourceDone is called and the scaled planes are joined back, no longer
 * premultiplied, into m_rows. The job's fillRow is then replaced by a copy from m_rows, which is
 * why this object must outlive the encoding.
 */
#include "corvex/picture/PngDownscale.h"

#include "corvex/container/PixelSize.h"
#include "corvex/modules/ScalerModule.h"
#include "corvex/picture/AlignedPlane.h"
#include "corvex/picture/PlaneResampler.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace corvex {

namespace {

// Source rows handed to the resamplers at a time: few enough to stay in the cache.
constexpr int kBandRows = 32;

// A PNG row's samples as the resampler takes them, channel by channel: 8 bits as they are,
// 16 in the machine's order; colour premultiplied by alpha, so that transparent pixels lend
// no colour to their neighbours.
void SplitRow(const uint8_t *row, int width, int channels, int bytesPerSample, std::vector<uint8_t *> &bands)
{
    // Only grey+alpha (2) and RGBA (4) have an even channel count, and in both alpha is the last
    // channel.
    const bool alpha = channels % 2 == 0;
    const uint32_t maximum = bytesPerSample == 1 ? 0xFFu : 0xFFFFu;
    for (int x = 0; x < width; ++x) {
        uint32_t samples[4];
        for (int channel = 0; channel < channels; ++channel) {
            const uint8_t *sample = row + (x * channels + channel) * bytesPerSample;
            // PNG stores 16-bit samples big-endian, so the high byte is read first.
            samples[channel] = bytesPerSample == 1 ? sample[0] : uint32_t(sample[0] << 8 | sample[1]);
        }
        if (alpha) {
            // Premultiply with rounding, e.g. 8-bit colour 200 at opacity 128 gives
            // (200*128+127)/255 = 100. At 16 bits the largest product, 65535*65535+32767, still
            // fits in uint32_t.
            const uint32_t opacity = samples[channels - 1];
            for (int channel = 0; channel < channels - 1; ++channel)
                samples[channel] = (samples[channel] * opacity + maximum / 2) / maximum;
        }
        for (int channel = 0; channel < channels; ++channel) {
            if (bytesPerSample == 1)
                bands[size_t(channel)][x] = uint8_t(samples[channel]);
            else
                reinterpret_cast<uint16_t *>(bands[size_t(channel)])[x] = uint16_t(samples[channel]);
        }
    }
}

// The scaled pixel back in PNG's byte order, its colour no longer premultiplied.
void JoinPixel(uint32_t *samples, int channels, int bytesPerSample, uint8_t *out)
{
    const uint32_t maximum = bytesPerSample == 1 ? 0xFFu : 0xFFFFu;
    if (channels % 2 == 0) {
        // Undo the premultiplication, e.g. 8-bit colour 100 at opacity 128 gives (100*255+64)/128
        // = 199. Averaging can leave colour above opacity, so the result is clamped to maximum. A
        // fully transparent pixel's colour becomes 0.
        const uint32_t opacity = samples[channels - 1];
        for (int channel = 0; channel < channels - 1; ++channel)
            samples[channel] =
                opacity == 0 ? 0 : std::min(maximum, (samples[channel] * maximum + opacity / 2) / opacity);
    }
    for (int channel = 0; channel < channels; ++channel, out += bytesPerSample) {
        if (bytesPerSample == 1) {
            out[0] = uint8_t(samples[channel]);
        } else {
            // Written high byte first, as PNG stores 16-bit samples.
            out[0] = uint8_t(samples[channel] >> 8);
            out[1] = uint8_t(samples[channel]);
        }
    }
}

} // namespace

bool PngDownscale::apply(PngJob &job, int maxSide)
{
    const PixelSize size = FitLongestSide({job.width, job.height}, maxSide);
    if (size == PixelSize{job.width, job.height})
        return true;
    const ScalerModule *module = LoadScalerModule();
    // The per-pixel sample arrays hold four entries, so only 1 to 4 channels are accepted.
    if (module == nullptr || !job.fillRow || job.channels < 1 || job.channels > 4)
        return false;
    // Any depth other than 16 is handled as one byte per sample.
    const int bytesPerSample = job.bitDepth == 16 ? 2 : 1;
    const int channels = job.channels;

    std::vector<std::unique_ptr<PlaneResampler>> resamplers;
    std::vector<AlignedPlane> bands;
    std::vector<AlignedPlane> targets;
    std::vector<uint8_t *> bandRows(static_cast<size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
        resamplers.push_back(
            module->newPlaneResampler(job.width, job.height, size.width, size.height, job.bitDepth == 16 ? 16 : 8));
        // Band and target widths are in bytes, so a 16-bit plane is twice as wide as its pixel
        // count.
        bands.emplace_back(job.width * bytesPerSample, kBandRows);
        targets.emplace_back(size.width * bytesPerSample, size.height);
        if (!resamplers.back() || !bands.back().isValid() || !targets.back().isValid())
            return false;
    }
    std::vector<uint8_t> sourceRow(size_t(job.width) * size_t(channels) * size_t(bytesPerSample));
    int rowsDone = 0;
    // Every channel receives the same band in the same order, since addRows expects each band to
    // follow the last one.
    for (int first = 0; first < job.height; first += kBandRows) {
        const int count = std::min(kBandRows, job.height - first);
        for (int y = first; y < first + count; ++y) {
            job.fillRow(y, sourceRow.data());
            for (int channel = 0; channel < channels; ++channel)
                bandRows[size_t(channel)] = bands[size_t(channel)].row(y - first);
            SplitRow(sourceRow.data(), job.width, channels, bytesPerSample, bandRows);
        }
        for (int channel = 0; channel < channels; ++channel) {
            rowsDone = resamplers[size_t(channel)]->addRows(
                bands[size_t(channel)].data(), bands[size_t(channel)].stride(), first, count,
                targets[size_t(channel)].data(), targets[size_t(channel)].stride());
            // All resamplers share one size, so the last channel's count stands for all of them.
            if (rowsDone < 0)
                return false;
        }
    }
    // After the final band every target row must be complete; anything else counts as failure.
    if (rowsDone != size.height)
        return false;
    // The source is not read again after this point.
    if (job.sourceDone)
        job.sourceDone();

    m_rowBytes = size_t(size.width) * size_t(channels) * size_t(bytesPerSample);
    m_rows.resize(m_rowBytes * size_t(size.height));
    for (int y = 0; y < size.height; ++y) {
        uint8_t *out = m_rows.data() + m_rowBytes * size_t(y);
        for (int x = 0; x < size.width; ++x) {
            uint32_t samples[4];
            for (int channel = 0; channel < channels; ++channel) {
                const uint8_t *row = targets[size_t(channel)].row(y);
                samples[channel] = bytesPerSample == 1 ? row[x] : reinterpret_cast<const uint16_t *>(row)[x];
            }
            JoinPixel(samples, channels, bytesPerSample, out + size_t(x) * size_t(channels * bytesPerSample));
        }
    }
    job.width = size.width;
    job.height = size.height;
    // The lambda captures this, so the encoder reads rows from m_rows. The rows may be read in any
    // order, and from several threads, since nothing is written after this point.
    job.fillRow = [this](int y, uint8_t *out) { std::memcpy(out, m_rows.data() + m_rowBytes * size_t(y), m_rowBytes); };
    // Already called above; clearing it keeps the encoder from calling it a second time.
    job.sourceDone = nullptr;
    return true;
}

} // namespace corvex
