#include "corvex/picture/SwscaleResampler.h"

#include "corvex/picture/AlignedPlane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace corvex {

namespace {

// swscale hands a shrink whose filter would pass its limit of taps (from a factor of about
// 43 on a side) to two contexts of its own, chained through a picture between them, and
// that chain reads before its buffers when the source comes in bands. Stronger shrinks are
// split here instead, into steps no stronger than this, each a context of its own; the
// Lanczos filter of this factor has some 240 taps.
constexpr int kMaxStepFactor = 40;

struct FreeContext
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

struct Size
{
    int width, height;
};

// The sizes from the source's to the target's, each step shrinking either side by at most
// kMaxStepFactor, the steps as even as whole pixels allow.
std::vector<Size> StepSizes(Size source, Size target)
{
    const double widthFactor = double(source.width) / target.width;
    const double heightFactor = double(source.height) / target.height;
    for (int steps = 1;; ++steps) {
        std::vector<Size> sizes{source};
        for (int step = 1; step < steps; ++step) {
            const double part = double(step) / steps;
            const Size &previous = sizes.back();
            const auto between = [part](int from, int to, int before, double factor) {
                const int size = int(std::lround(from / std::pow(factor, part)));
                return std::clamp(size, std::min(to, before), std::max(to, before));
            };
            sizes.push_back({between(source.width, target.width, previous.width, widthFactor),
                             between(source.height, target.height, previous.height, heightFactor)});
        }
        sizes.push_back(target);
        bool fine = true;
        for (size_t index = 1; index < sizes.size(); ++index) {
            fine = fine && sizes[index - 1].width <= kMaxStepFactor * int64_t(sizes[index].width)
                   && sizes[index - 1].height <= kMaxStepFactor * int64_t(sizes[index].height);
        }
        if (fine)
            return sizes;
    }
}

class SwscaleResampler : public PlaneResampler
{
public:
    struct Step
    {
        std::unique_ptr<SwsContext, FreeContext> context;
        AlignedPlane target; // the picture between this step and the next; none for the last
        int rowsDone = 0;
    };

    SwscaleResampler(std::vector<Step> steps, int sourceHeight)
        : m_steps(std::move(steps)), m_sourceHeight(sourceHeight)
    {}

    int addRows(const uint8_t *rows, ptrdiff_t stride, int first, int count, uint8_t *target,
                ptrdiff_t targetStride) override
    {
        if (count <= 0 || first < 0 || first + count > m_sourceHeight)
            return -1;
        for (size_t index = 0; index < m_steps.size(); ++index) {
            Step &step = m_steps[index];
            const bool last = index + 1 == m_steps.size();
            const uint8_t *const source[4] = {rows, nullptr, nullptr, nullptr};
            const int sourceStrides[4] = {int(stride), 0, 0, 0};
            uint8_t *const targets[4] = {last ? target : step.target.data(), nullptr, nullptr, nullptr};
            const int targetStrides[4] = {int(last ? targetStride : step.target.stride()), 0, 0, 0};
            const int written =
                sws_scale(step.context.get(), source, sourceStrides, first, count, targets, targetStrides);
            if (written < 0)
                return -1;
            step.rowsDone += written;
            if (last || written == 0)
                break;
            // The rows this step completed are the next one's band.
            first = step.rowsDone - written;
            count = written;
            rows = step.target.row(first);
            stride = step.target.stride();
        }
        return m_steps.back().rowsDone;
    }

private:
    std::vector<Step> m_steps;
    int m_sourceHeight;
};

} // namespace

std::unique_ptr<PlaneResampler> NewSwscaleResampler(int sourceWidth, int sourceHeight, int targetWidth,
                                                    int targetHeight, int bitsPerSample)
{
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return nullptr;
    // swscale's notes (unaligned rows among them) would only clutter a desktop program's
    // terminal; this process is libavutil's only user.
    av_log_set_level(AV_LOG_QUIET);
    // Each plane is scaled on its own as grey samples: no colour conversion, and chroma
    // planes keep their sample centres where JPEG puts them.
    const AVPixelFormat format = bitsPerSample > 8 ? AV_PIX_FMT_GRAY16 : AV_PIX_FMT_GRAY8;
    const int sampleBytes = bitsPerSample > 8 ? 2 : 1;
    const std::vector<Size> sizes = StepSizes({sourceWidth, sourceHeight}, {targetWidth, targetHeight});
    std::vector<SwscaleResampler::Step> steps;
    for (size_t index = 1; index < sizes.size(); ++index) {
        const Size from = sizes[index - 1];
        const Size to = sizes[index];
        SwscaleResampler::Step step;
        step.context.reset(sws_getContext(from.width, from.height, format, to.width, to.height, format, SWS_LANCZOS,
                                          nullptr, nullptr, nullptr));
        if (!step.context)
            return nullptr;
        if (index + 1 < sizes.size()) {
            step.target = AlignedPlane(to.width * sampleBytes, to.height);
            if (!step.target.isValid())
                return nullptr;
        }
        steps.push_back(std::move(step));
    }
    return std::make_unique<SwscaleResampler>(std::move(steps), sourceHeight);
}

} // namespace corvex
