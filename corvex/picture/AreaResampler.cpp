#include "corvex/picture/AreaResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvex {

namespace {

// The source samples one target sample covers along a side: the first and the last may be
// covered in part, those between wholly. Positions are counted in units of
// 1 / (source size x target size), so that every edge is a whole number and a sample's share
// is exact; weights are shares of the target sample.
struct Span
{
    int first = 0;
    int count = 0;
    float firstWeight = 0;
    float lastWeight = 0;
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
        const int64_t last = std::min<int64_t>((end - 1) / targetSize, sourceSize - 1);
        span.count = int(last - span.first + 1);
        const auto share = [&](int64_t source) {
            const int64_t covered = std::min(end, (source + 1) * targetSize) - std::max(begin, source * targetSize);
            return float(double(covered) / double(sourceSize));
        };
        span.firstWeight = share(span.first);
        span.lastWeight = share(last);
    }
    return spans;
}

template <typename Sample> class AreaResampler : public PlaneResampler
{
public:
    AreaResampler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
        : m_columns(Spans(sourceWidth, targetWidth)), m_wholeWeight(float(double(targetWidth) / sourceWidth)),
          m_sourceHeight(sourceHeight), m_targetHeight(targetHeight), m_row(size_t(targetWidth)),
          m_sum(size_t(targetWidth), 0.0f)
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
    // The samples wholly covered are summed as integers: a strong shrink is mostly those.
    void scaleRow(const Sample *samples)
    {
        for (size_t x = 0; x < m_columns.size(); ++x) {
            const Span &span = m_columns[x];
            const Sample *source = samples + span.first;
            if (span.count == 1) {
                m_row[x] = span.firstWeight * float(source[0]);
                continue;
            }
            uint64_t whole = 0;
            for (int i = 1; i < span.count - 1; ++i)
                whole += source[i];
            m_row[x] = span.firstWeight * float(source[0]) + m_wholeWeight * float(whole)
                       + span.lastWeight * float(source[span.count - 1]);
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
    float m_wholeWeight; // a wholly covered source sample's share of its target sample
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
