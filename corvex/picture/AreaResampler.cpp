#include "corvex/picture/AreaResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvex {

namespace {

// The source samples one target sample covers along a side, and their weights. Positions
// are counted in units of 1 / (source size x target size), so that every edge is a whole
// number and a sample's share is exact.
struct Span
{
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> Spans(int sourceSize, int targetSize)
{
    std::vector<Span> spans(static_cast<size_t>(targetSize));
    for (int target = 0; target < targetSize; ++target) {
        // Target sample t covers [t * sourceSize, (t + 1) * sourceSize); source sample s
        // covers [s * targetSize, (s + 1) * targetSize).
        const int64_t begin = int64_t(target) * sourceSize;
        const int64_t end = begin + sourceSize;
        Span &span = spans[size_t(target)];
        span.first = int(begin / targetSize);
        for (int64_t source = span.first; source * targetSize < end && source < sourceSize; ++source) {
            const int64_t covered =
                std::min(end, (source + 1) * targetSize) - std::max(begin, source * int64_t(targetSize));
            span.weights.push_back(float(double(covered) / double(sourceSize)));
        }
    }
    return spans;
}

template <typename Sample> class AreaResampler : public PlaneResampler
{
public:
    AreaResampler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
        : m_columns(Spans(sourceWidth, targetWidth)), m_sourceHeight(sourceHeight), m_targetHeight(targetHeight),
          m_row(size_t(targetWidth)), m_sum(size_t(targetWidth), 0.0f)
    {}

    int addRows(const uint8_t *rows, ptrdiff_t stride, int first, int count, uint8_t *target,
                ptrdiff_t targetStride) override
    {
        if (count <= 0 || first != m_nextRow || first + count > m_sourceHeight)
            return -1;
        for (int y = first; y < first + count; ++y, rows += stride) {
            scaleRow(reinterpret_cast<const Sample *>(rows));
            // Source row y covers [y * targetHeight, (y + 1) * targetHeight) and target row
            // t [t * sourceHeight, (t + 1) * sourceHeight): a row may finish one target row
            // and start the next.
            const int64_t top = int64_t(y) * m_targetHeight;
            const int64_t bottom = top + m_targetHeight;
            while (m_rowsDone < m_targetHeight) {
                const int64_t begin = int64_t(m_rowsDone) * m_sourceHeight;
                const int64_t end = begin + m_sourceHeight;
                const int64_t covered = std::min(bottom, end) - std::max(top, begin);
                if (covered > 0) {
                    const float weight = float(double(covered) / double(m_sourceHeight));
                    for (size_t x = 0; x < m_sum.size(); ++x)
                        m_sum[x] += weight * m_row[x];
                }
                if (end > bottom)
                    break;
                writeRow(reinterpret_cast<Sample *>(target + ptrdiff_t(m_rowsDone) * targetStride));
                ++m_rowsDone;
            }
        }
        m_nextRow = first + count;
        return m_rowsDone;
    }

private:
    void scaleRow(const Sample *samples)
    {
        for (size_t x = 0; x < m_columns.size(); ++x) {
            const Span &span = m_columns[x];
            const Sample *source = samples + span.first;
            float sum = 0.0f;
            for (size_t i = 0; i < span.weights.size(); ++i)
                sum += span.weights[i] * float(source[i]);
            m_row[x] = sum;
        }
    }

    void writeRow(Sample *out)
    {
        constexpr float kLargest = float((1u << (8 * sizeof(Sample))) - 1);
        for (size_t x = 0; x < m_sum.size(); ++x)
            out[x] = Sample(std::clamp(m_sum[x] + 0.5f, 0.0f, kLargest));
        std::fill(m_sum.begin(), m_sum.end(), 0.0f);
    }

    std::vector<Span> m_columns;
    int m_sourceHeight;
    int m_targetHeight;
    std::vector<float> m_row; // the source row being added, scaled across
    std::vector<float> m_sum; // the target row being gathered
    int m_nextRow = 0;
    int m_rowsDone = 0;
};

} // namespace

std::unique_ptr<PlaneResampler> NewAreaResampler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                                                 int bitsPerSample)
{
    if (targetWidth <= 0 || targetHeight <= 0 || targetWidth > sourceWidth || targetHeight > sourceHeight)
        return nullptr;
    if (bitsPerSample > 8)
        return std::make_unique<AreaResampler<uint16_t>>(sourceWidth, sourceHeight, targetWidth, targetHeight);
    return std::make_unique<AreaResampler<uint8_t>>(sourceWidth, sourceHeight, targetWidth, targetHeight);
}

} // namespace corvex
