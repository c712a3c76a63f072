#include "corvex/SwscaleResampler.h"

#include <utility>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace corvex {

namespace {

struct FreeContext
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

class SwscaleResampler : public PlaneResampler
{
public:
    SwscaleResampler(std::unique_ptr<SwsContext, FreeContext> context, int sourceHeight)
        : m_context(std::move(context)), m_sourceHeight(sourceHeight)
    {}

    int addRows(const uint8_t *rows, ptrdiff_t stride, int first, int count, uint8_t *target,
                ptrdiff_t targetStride) override
    {
        if (count <= 0 || first < 0 || first + count > m_sourceHeight)
            return -1;
        const uint8_t *const source[4] = {rows, nullptr, nullptr, nullptr};
        const int sourceStrides[4] = {int(stride), 0, 0, 0};
        uint8_t *const targets[4] = {target, nullptr, nullptr, nullptr};
        const int targetStrides[4] = {int(targetStride), 0, 0, 0};
        const int written = sws_scale(m_context.get(), source, sourceStrides, first, count, targets, targetStrides);
        if (written < 0)
            return -1;
        m_targetRows += written;
        return m_targetRows;
    }

private:
    std::unique_ptr<SwsContext, FreeContext> m_context;
    int m_sourceHeight;
    int m_targetRows = 0;
};

} // namespace

std::unique_ptr<PlaneResampler> NewSwscaleResampler(int sourceWidth, int sourceHeight, int targetWidth,
                                                    int targetHeight, int bitsPerSample)
{
    // swscale's notes (unaligned rows among them) would only clutter a desktop program's
    // terminal; this process is libavutil's only user.
    av_log_set_level(AV_LOG_QUIET);
    // Each plane is scaled on its own as grey samples: no colour conversion, and chroma
    // planes keep their sample centres where JPEG puts them.
    const AVPixelFormat format = bitsPerSample > 8 ? AV_PIX_FMT_GRAY16 : AV_PIX_FMT_GRAY8;
    std::unique_ptr<SwsContext, FreeContext> context(sws_getContext(
        sourceWidth, sourceHeight, format, targetWidth, targetHeight, format, SWS_LANCZOS, nullptr, nullptr, nullptr));
    if (!context)
        return nullptr;
    return std::make_unique<SwscaleResampler>(std::move(context), sourceHeight);
}

} // namespace corvex
