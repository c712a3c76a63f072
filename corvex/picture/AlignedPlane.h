#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace corvex {

// A plane whose rows start on 64-byte boundaries, as swscale's vector code wants.
class AlignedPlane
{
public:
    AlignedPlane() = default;
    // rows x stride bytes; stride is bytesPerRow rounded up to a multiple of 64.
    AlignedPlane(int bytesPerRow, int rows)
    {
        if (bytesPerRow <= 0 || rows <= 0)
            return;
        m_stride = (ptrdiff_t(bytesPerRow) + 63) / 64 * 64;
        // swscale's vector code may read and write a little past a row's end.
        m_data.reset(static_cast<uint8_t *>(std::aligned_alloc(64, size_t(m_stride) * size_t(rows) + 64)));
    }
    bool isValid() const { return m_data != nullptr; }
    uint8_t *row(int y) const { return m_data.get() + ptrdiff_t(y) * m_stride; }
    uint8_t *data() const { return m_data.get(); }
    ptrdiff_t stride() const { return m_stride; }

private:
    struct Free
    {
        void operator()(uint8_t *data) const { std::free(data); }
    };
    std::unique_ptr<uint8_t, Free> m_data;
    ptrdiff_t m_stride = 0;
};

} // namespace corvex
