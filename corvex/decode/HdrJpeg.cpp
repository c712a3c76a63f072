#include "corvex/decode/HdrJpeg.h"

#include "corvex/container/PhotoMetadata.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/DeepTiles.h"
#include "corvex/decode/HevcLibde265.h"
#include "corvex/modules/AvcodecModule.h"
#include "corvex/picture/RunParts.h"
#include "corvex/picture/ToneMap.h"
#include "corvex/picture/YccRgbRows.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvex {

namespace {

constexpr int kMaxTiles = 4096;
// Rows mapped at a time, and how many such bands may be mapped ahead of the encoder.
constexpr int kBandRows = 16;
constexpr int kBandsAhead = 8;

// Row y at the picture's depth as libheif's RGB decode holds it: interleaved 16-bit words.
void FillRgbRow(const DeepYccPicture &picture, int y, uint16_t *out)
{
    const int chromaRow = picture.chroma422 ? y : y / 2;
    DeepRgbRowLikeLibheif(picture.row(0, y), picture.row(1, chromaRow), picture.row(2, chromaRow), picture.width,
                          picture.bits, picture.matrixCoefficients, picture.fullRange, out);
}

// A mapper whose peak is that of ToneMapPlane for the photo: every fourth row measured,
// the rows shared among threads.
ToneMapper MeasuredMapper(const DeepYccPicture &picture, const HdrSource &source, int threads)
{
    const int parts = std::clamp(threads, 1, std::max(picture.height / 4, 1));
    std::vector<ToneMapper> mappers(size_t(parts), ToneMapper(source, picture.bits));
    RunParts(parts, [&](int part) {
        std::vector<uint16_t> rgb(size_t(picture.width) * 3);
        for (int y = 4 * part; y < picture.height; y += 4 * parts) {
            FillRgbRow(picture, y, rgb.data());
            mappers[size_t(part)].measure(reinterpret_cast<const uint8_t *>(rgb.data()), picture.width, 3);
        }
    });
    for (size_t part = 1; part < mappers.size(); ++part)
        mappers.front().addMeasurements(mappers[part]);
    mappers.front().setPeak(mappers.front().peak());
    return std::move(mappers.front());
}

// The tone-mapped 8-bit rows for the encoder. Bands of rows are mapped a few ahead by
// helper threads, and by the encoder's own thread whenever the band it needs is not ready
// and there is one left to take.
class ToneMappedRows : public RowSource
{
public:
    ToneMappedRows(const DeepYccPicture &picture, const ToneMapper &mapper, int helpers)
        : m_picture(picture), m_mapper(mapper), m_bands((picture.height + kBandRows - 1) / kBandRows),
          m_rowBytes(size_t(picture.width) * 3), m_slots(m_rowBytes * kBandRows * kBandsAhead),
          m_toEightBits(size_t(1) << picture.bits), m_slotBand(kBandsAhead, -1)
    {
        const uint32_t maxValue = uint32_t(m_toEightBits.size() - 1);
        for (uint32_t value = 0; value <= maxValue; ++value)
            m_toEightBits[value] = ScaleToEightBits(value, maxValue);
        for (int helper = 0; helper < helpers; ++helper) {
            try {
                m_helpers.emplace_back([this] { help(); });
            } catch (const std::system_error &) {
                break; // the encoder's thread maps more itself
            }
        }
    }

    ~ToneMappedRows() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
    }

    ToneMappedRows(const ToneMappedRows &) = delete;
    ToneMappedRows &operator=(const ToneMappedRows &) = delete;

    const uint8_t *row(int y) override
    {
        const int band = y / kBandRows;
        const size_t slot = size_t(band % kBandsAhead);
        std::unique_lock lock(m_mutex);
        if (band != m_readingBand) {
            m_readingBand = band;
            m_changed.notify_all();
        }
        while (m_slotBand[slot] != band) {
            if (!takeBand(lock))
                m_changed.wait(lock);
        }
        return m_slots.data() + (slot * kBandRows + size_t(y % kBandRows)) * m_rowBytes;
    }

private:
    // Maps the next band nobody has taken, when its slot is free; false when there is none.
    bool takeBand(std::unique_lock<std::mutex> &lock)
    {
        if (m_nextBand >= m_bands || m_nextBand >= m_readingBand + kBandsAhead)
            return false;
        const int band = m_nextBand++;
        lock.unlock();
        mapBand(band);
        lock.lock();
        m_slotBand[size_t(band % kBandsAhead)] = band;
        m_changed.notify_all();
        return true;
    }

    void help()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (!takeBand(lock))
                m_changed.wait(lock);
        }
    }

    void mapBand(int band)
    {
        std::vector<uint16_t> rgb(m_rowBytes);
        const size_t maxValue = m_toEightBits.size() - 1;
        uint8_t *out = m_slots.data() + size_t(band % kBandsAhead) * kBandRows * m_rowBytes;
        const int last = std::min((band + 1) * kBandRows, m_picture.height);
        for (int y = band * kBandRows; y < last; ++y) {
            FillRgbRow(m_picture, y, rgb.data());
            m_mapper.map(reinterpret_cast<uint8_t *>(rgb.data()), m_picture.width, 3, false);
            for (size_t index = 0; index < m_rowBytes; ++index)
                *out++ = m_toEightBits[std::min<size_t>(rgb[index], maxValue)];
        }
    }

    const DeepYccPicture &m_picture;
    const ToneMapper &m_mapper;
    const int m_bands;
    const size_t m_rowBytes;
    std::vector<uint8_t> m_slots;
    std::vector<uint8_t> m_toEightBits; // ScaleToEightBits of every sample value
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_slotBand; // the band each slot holds complete, -1 for none
    int m_nextBand = 0;
    int m_readingBand = 0;
    bool m_stopping = false;
    // Last: joined before anything they use goes.
    std::vector<std::jthread> m_helpers;
};

} // namespace

DirectOutcome ConvertHdrWithoutLibheif(std::FILE *file, const HeifMeta &meta, const HeifLayout &layout, int quality,
                                       bool keepExif, const Destination &destination)
{
    const HeifItem *primary = SoundPrimary(meta);
    if (!layout.parsed || primary == nullptr || HasAlphaPlane(meta, *meta.primary))
        return std::nullopt;
    // Every photo comes here first: SDR ones leave on their colour box alone, before any read.
    const HeifColour colour = ReadPhotoColour(meta, *primary);
    if (!colour.nclx || !NeedsToneMapping(colour.nclx->transfer))
        return std::nullopt;
    const std::optional<TileLayout> tiles = ReadTileLayout(file, meta, *meta.primary, kMaxTiles);
    if (!tiles)
        return std::nullopt;
    // Primaries libheif has no table for it leaves at zero.
    const NclxColour described =
        NclxColourFor(*colour.nclx).value_or(NclxColour{0, 0, 0, 0, 0, 0, 0, 0, colour.nclx->transfer});
    const std::optional<HdrSource> source = HdrSourceOf(described);
    const ExifBlock exif = ReadBoxExif(file, meta, *meta.primary);
    // The container's turn, even by no angle, overrides the EXIF tag; the decoder takes
    // only photos without a real turn.
    if (!source || (!layout.primaryHasTransform && exif.orientation != 1))
        return std::nullopt;

    // Large photos with libavcodec, a single image on all cores; small ones with libde265.
    const AvcodecModule *module =
        int64_t(tiles->canvasWidth) * tiles->canvasHeight >= kAvcodecFromPixels ? LoadAvcodecModule() : nullptr;
    const int pictureThreads = tiles->tiles.size() == 1 ? DecodingThreads() : 1;
    const TileDecoderFactory newDecoder =
        module != nullptr
            ? TileDecoderFactory([module, pictureThreads] { return module->newDeepTileDecoder(pictureThreads); })
            : TileDecoderFactory(NewDeepLibde265TileDecoder);
    DeepYccPicture picture;
    if (!DecodeDeepTiles(file, meta, DecodingThreads(), kMaxPixels, newDecoder, picture)
        || !RgbRowsTakeMatrix(picture.matrixCoefficients))
        return std::nullopt;

    const ToneMapper mapper = MeasuredMapper(picture, *source, DecodingThreads());
    ToneMappedRows rows(picture, mapper, DecodingThreads() - 1);
    JpegJob job;
    job.width = picture.width;
    job.height = picture.height;
    job.components = 3;
    job.rows = &rows;
    return WriteJpeg(job, quality, layout.allHevc420, ToneMappedProfile(), exif, keepExif, destination);
}

} // namespace corvex
