#include "corvex/picture/JpegDownscale.h"

#include "corvex/container/PixelSize.h"
#include "corvex/modules/ScalerModule.h"
#include "corvex/picture/AlignedPlane.h"
#include "corvex/picture/AreaResampler.h"
#include "corvex/picture/PlaneResampler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace corvex {

namespace {

// Source rows handed to the resamplers at a time (even, so that 4:2:0 chroma rows split
// with them): few enough that they are still in the cache when scaled.
constexpr int kBandRows = 32;

// One plane at its target size, filled by its resampler as source rows are given. A picture
// to look at is averaged by the library itself, so that the scaler module is not loaded.
class ScaledPlane
{
public:
    ScaledPlane(int sourceWidth, int sourceHeight, int width, int height, bool preview)
        : m_target(width, height), m_height(height)
    {
        if (!m_target.isValid())
            return;
        if (preview)
            m_resampler = NewAreaResampler(sourceWidth, sourceHeight, width, height, 8);
        // The area average only shrinks; anything else goes to swscale.
        if (!m_resampler) {
            if (const ScalerModule *module = LoadScalerModule())
                m_resampler = module->newPlaneResampler(sourceWidth, sourceHeight, width, height, 8);
        }
    }

    bool isValid() const { return m_resampler != nullptr; }
    const AlignedPlane &target() const { return m_target; }
    int height() const { return m_height; }
    int rowsDone() const { return m_rowsDone; }

    bool add(const uint8_t *rows, ptrdiff_t stride, int first, int count)
    {
        m_rowsDone = m_resampler->addRows(rows, stride, first, count, m_target.data(), m_target.stride());
        return m_rowsDone >= 0;
    }

private:
    AlignedPlane m_target;
    int m_height;
    int m_rowsDone = 0;
    std::unique_ptr<PlaneResampler> m_resampler;
};

} // namespace

// Y, Cb and Cr planes scaled as the encoder asks for their rows, each source band taken once
// the decoder has completed it.
class ScaledPlanes
{
public:
    ScaledPlanes(const Ycc420Planes &source, int sourceWidth, int sourceHeight,
                 std::function<bool(int rows)> sourceRowsReady, PixelSize size, bool preview)
        : m_source(source), m_sourceHeight(sourceHeight), m_sourceChromaHeight(ChromaHeight(sourceHeight)),
          m_sourceRowsReady(std::move(sourceRowsReady)),
          m_luma(sourceWidth, sourceHeight, size.width, size.height, preview),
          m_blue((sourceWidth + 1) / 2, m_sourceChromaHeight, (size.width + 1) / 2, ChromaHeight(size.height), preview),
          m_red((sourceWidth + 1) / 2, m_sourceChromaHeight, (size.width + 1) / 2, ChromaHeight(size.height), preview)
    {
        m_planes = {m_luma.target().data(),
                    m_blue.target().data(),
                    m_red.target().data(),
                    int(m_luma.target().stride()),
                    int(m_blue.target().stride()),
                    int(m_red.target().stride()),
                    source.chroma422};
    }

    bool isValid() const { return m_luma.isValid() && m_blue.isValid() && m_red.isValid(); }
    const Ycc420Planes &planes() const { return m_planes; }

    // Scales until the top rows of the target (luma rows; the chroma rows beside them) are
    // complete. For the last rows the whole source is taken, so that the source's own
    // check of the complete picture is made as without scaling.
    bool rowsReady(int rows)
    {
        if (!m_sourceRowsReady && m_fed == 0)
            return scaleWholeSource();
        const int chromaRows = std::min(m_source.chroma422 ? rows : (rows + 1) / 2, m_blue.height());
        const bool allRows = rows >= m_luma.height();
        while (m_luma.rowsDone() < rows || m_blue.rowsDone() < chromaRows || m_red.rowsDone() < chromaRows
               || (allRows && m_fed < m_sourceHeight)) {
            if (!addBand())
                return false;
        }
        return true;
    }

private:
    // A source that is complete before encoding starts (dav1d's picture, libheif's planes)
    // leaves the decoder's threads idle: luma is scaled on a thread of its own beside chroma,
    // as the encoder has nothing to follow band by band.
    bool scaleWholeSource()
    {
        const auto scaleLuma = [this] { return m_luma.add(m_source.luma, m_source.lumaStride, 0, m_sourceHeight); };
        const auto scaleChroma = [this] {
            return m_blue.add(m_source.blueDiff, m_source.blueStride, 0, m_sourceChromaHeight)
                   && m_red.add(m_source.redDiff, m_source.redStride, 0, m_sourceChromaHeight);
        };
        bool lumaScaled = false;
        bool chromaScaled = false;
        try {
            std::thread luma([&] { lumaScaled = scaleLuma(); });
            chromaScaled = scaleChroma();
            luma.join();
        } catch (const std::system_error &) {
            lumaScaled = scaleLuma();
            chromaScaled = scaleChroma();
        }
        m_fed = m_sourceHeight;
        m_chromaFed = m_sourceChromaHeight;
        return lumaScaled && chromaScaled;
    }

    int ChromaHeight(int lumaHeight) const { return m_source.chroma422 ? lumaHeight : (lumaHeight + 1) / 2; }

    bool addBand()
    {
        if (m_fed >= m_sourceHeight)
            return false;
        const int next = std::min(m_fed + kBandRows, m_sourceHeight);
        if (m_sourceRowsReady && !m_sourceRowsReady(next))
            return false;
        if (!m_luma.add(m_source.luma + ptrdiff_t(m_fed) * m_source.lumaStride, m_source.lumaStride, m_fed,
                        next - m_fed))
            return false;
        const int chromaNext = next == m_sourceHeight ? m_sourceChromaHeight : (m_source.chroma422 ? next : next / 2);
        if (chromaNext > m_chromaFed) {
            const int count = chromaNext - m_chromaFed;
            if (!m_blue.add(m_source.blueDiff + ptrdiff_t(m_chromaFed) * m_source.blueStride, m_source.blueStride,
                            m_chromaFed, count)
                || !m_red.add(m_source.redDiff + ptrdiff_t(m_chromaFed) * m_source.redStride, m_source.redStride,
                              m_chromaFed, count))
                return false;
        }
        m_fed = next;
        m_chromaFed = chromaNext;
        return true;
    }

    Ycc420Planes m_source;
    int m_sourceHeight;
    int m_sourceChromaHeight;
    std::function<bool(int rows)> m_sourceRowsReady;
    ScaledPlane m_luma, m_blue, m_red;
    Ycc420Planes m_planes{};
    int m_fed = 0;
    int m_chromaFed = 0;
};

// RGB or grey rows scaled channel by channel as the encoder asks for them.
class ScaledRows : public RowSource
{
public:
    ScaledRows(RowSource &source, int sourceWidth, int sourceHeight, int components, PixelSize size, bool preview)
        : m_source(source), m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight), m_components(components),
          m_row(size_t(size.width) * size_t(components))
    {
        for (int channel = 0; channel < components; ++channel) {
            m_bands.emplace_back(sourceWidth, kBandRows);
            m_channels.emplace_back(sourceWidth, sourceHeight, size.width, size.height, preview);
        }
    }

    bool isValid() const
    {
        return std::all_of(m_bands.begin(), m_bands.end(), [](const AlignedPlane &band) { return band.isValid(); })
               && std::all_of(m_channels.begin(), m_channels.end(),
                              [](const ScaledPlane &channel) { return channel.isValid(); });
    }

    const uint8_t *row(int y) override
    {
        while (m_channels.front().rowsDone() <= y) {
            if (!addBand())
                return nullptr;
        }
        const size_t width = m_row.size() / size_t(m_components);
        for (int channel = 0; channel < m_components; ++channel) {
            const uint8_t *samples = m_channels[size_t(channel)].target().row(y);
            for (size_t x = 0; x < width; ++x)
                m_row[x * size_t(m_components) + size_t(channel)] = samples[x];
        }
        return m_row.data();
    }

private:
    bool addBand()
    {
        if (m_fed >= m_sourceHeight)
            return false;
        const int next = std::min(m_fed + kBandRows, m_sourceHeight);
        for (int y = m_fed; y < next; ++y) {
            const uint8_t *samples = m_source.row(y);
            if (samples == nullptr)
                return false;
            for (int channel = 0; channel < m_components; ++channel) {
                uint8_t *band = m_bands[size_t(channel)].row(y - m_fed);
                for (int x = 0; x < m_sourceWidth; ++x)
                    band[x] = samples[x * m_components + channel];
            }
        }
        for (int channel = 0; channel < m_components; ++channel) {
            const AlignedPlane &band = m_bands[size_t(channel)];
            if (!m_channels[size_t(channel)].add(band.data(), band.stride(), m_fed, next - m_fed))
                return false;
        }
        m_fed = next;
        return true;
    }

    RowSource &m_source;
    int m_sourceWidth, m_sourceHeight, m_components;
    std::vector<AlignedPlane> m_bands;
    std::vector<ScaledPlane> m_channels;
    std::vector<uint8_t> m_row;
    int m_fed = 0;
};

JpegDownscale::JpegDownscale() = default;
JpegDownscale::~JpegDownscale() = default;

bool JpegDownscale::apply(JpegJob &job, int maxSide, bool preview)
{
    const PixelSize size = FitLongestSide({job.width, job.height}, maxSide);
    if (size == PixelSize{job.width, job.height})
        return true;
    if (job.rawPlanes != nullptr) {
        m_planes = std::make_unique<ScaledPlanes>(*job.rawPlanes, job.width, job.height, std::move(job.rawRowsReady),
                                                  size, preview);
        if (!m_planes->isValid())
            return false;
        job.rawPlanes = &m_planes->planes();
        job.rawRowsReady = [planes = m_planes.get()](int rows) { return planes->rowsReady(rows); };
    } else if (job.rows != nullptr && (job.components == 1 || job.components == 3 || job.components == 4)) {
        m_rows = std::make_unique<ScaledRows>(*job.rows, job.width, job.height, job.components, size, preview);
        if (!m_rows->isValid())
            return false;
        job.rows = m_rows.get();
    } else {
        return false;
    }
    job.width = size.width;
    job.height = size.height;
    return true;
}

} // namespace corvex
