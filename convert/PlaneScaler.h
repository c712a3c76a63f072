#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct SwsContext;

// Resamples one plane of samples (8 bits, or 16 in the machine's byte order) to another
// size with swscale's Lanczos filter. The source is given in bands from the top down, so a
// plane still being decoded can be scaled as its rows arrive.
class PlaneScaler
{
public:
    PlaneScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, int bitsPerSample);
    bool isValid() const { return m_context != nullptr; }
    // Takes source rows [first, first + count), the band after the last one given, whose
    // first row is at rows; they are not needed after the call. Writes the target rows they
    // complete into target. Returns how many target rows are complete so far, or -1.
    int addRows(const uint8_t *rows, ptrdiff_t stride, int first, int count, uint8_t *target, ptrdiff_t targetStride);
    // Scales a whole plane in one call.
    bool scale(const uint8_t *plane, ptrdiff_t stride, uint8_t *target, ptrdiff_t targetStride);

private:
    struct FreeContext
    {
        void operator()(SwsContext *context) const;
    };
    std::unique_ptr<SwsContext, FreeContext> m_context;
    int m_sourceHeight;
    int m_targetHeight;
    int m_targetRows = 0;
};

// A plane buffer whose rows start on 64-byte boundaries, as swscale's vector code wants.
class AlignedPlane
{
public:
    AlignedPlane() = default;
    // rows x stride bytes; stride is bytesPerRow rounded up to a multiple of 64.
    AlignedPlane(int bytesPerRow, int rows);
    bool isValid() const { return m_data != nullptr; }
    uint8_t *row(int y) const { return m_data.get() + ptrdiff_t(y) * m_stride; }
    uint8_t *data() const { return m_data.get(); }
    ptrdiff_t stride() const { return m_stride; }

private:
    struct Free
    {
        void operator()(uint8_t *data) const;
    };
    std::unique_ptr<uint8_t, Free> m_data;
    ptrdiff_t m_stride = 0;
};
