/*
 * Resamples a single plane of grey samples with an swscale context built once per plane size, and
 * gives planes a 64-byte-aligned buffer. addRows feeds source bands to the context and keeps a
 * running count of the target rows produced so far. scale is the one-band case and succeeds only
 * when that count reaches the target height.
 */
#include "convert/PlaneScaler.h"

#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

void PlaneScaler::FreeContext::operator()(SwsContext *context) const
{
    sws_freeContext(context);
}

PlaneScaler::PlaneScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, int bitsPerSample)
    : m_sourceHeight(sourceHeight), m_targetHeight(targetHeight)
{
    // Any depth above 8 bits goes as 16-bit grey, so 10- or 12-bit samples take GRAY16.
    const AVPixelFormat format = bitsPerSample > 8 ? AV_PIX_FMT_GRAY16 : AV_PIX_FMT_GRAY8;
    // Each plane is scaled on its own as grey samples: no colour conversion, and chroma
    // planes keep their sample centres where JPEG puts them.
    m_context.reset(sws_getContext(sourceWidth, sourceHeight, format, targetWidth, targetHeight, format, SWS_LANCZOS,
                                   nullptr, nullptr, nullptr));
}

int PlaneScaler::addRows(const uint8_t *rows, ptrdiff_t stride, int first, int count, uint8_t *target,
                         ptrdiff_t targetStride)
{
    // The band must lie within the source: on a 120-row plane, first 96 with count 32 is refused.
    if (!m_context || count <= 0 || first < 0 || first + count > m_sourceHeight)
        return -1;
    const uint8_t *const source[4] = {rows, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(stride), 0, 0, 0};
    uint8_t *const targets[4] = {target, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(targetStride), 0, 0, 0};
    const int written = sws_scale(m_context.get(), source, sourceStrides, first, count, targets, targetStrides);
    if (written < 0)
        return -1;
    // The count adds up over calls, so the return is every target row completed so far, not this
    // band's share.
    m_targetRows += written;
    return m_targetRows;
}

bool PlaneScaler::scale(const uint8_t *plane, ptrdiff_t stride, uint8_t *target, ptrdiff_t targetStride)
{
    // The whole plane goes in as one band starting at row 0.
    return addRows(plane, stride, 0, m_sourceHeight, target, targetStride) == m_targetHeight;
}

void AlignedPlane::Free::operator()(uint8_t *data) const
{
    std::free(data);
}

AlignedPlane::AlignedPlane(int bytesPerRow, int rows)
{
    if (bytesPerRow <= 0 || rows <= 0)
        return;
    // Rounds up to the next multiple of 64: 100 bytes per row gives a stride of 128, and 64 stays
    // 64.
    m_stride = (ptrdiff_t(bytesPerRow) + 63) / 64 * 64;
    // swscale's vector code may read a little past a row's end.
    m_data.reset(static_cast<uint8_t *>(std::aligned_alloc(64, size_t(m_stride) * size_t(rows) + 64)));
}
