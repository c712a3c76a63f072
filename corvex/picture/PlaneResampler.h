#pragma once

// Resamples one plane of samples to a smaller size, band by band from the top, so a
// plane still being decoded can be scaled as its rows complete. Built on swscale's Lanczos
// filter in a module of its own (SwscaleResampler.cpp): the library reaches it through
// ScalerModule.h and loads it only for scaled photos. Pictures to look at are averaged by
// the library itself (AreaResampler.h).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvex {

class PlaneResampler
{
public:
    virtual ~PlaneResampler() = default;
    // Takes source rows [first, first + count), the band after the last one given, whose
    // first row is at rows; they are not needed after the call. Writes the target rows they
    // complete into the target plane (its top row at target). Returns how many target rows
    // are complete so far, or -1.
    virtual int addRows(const uint8_t *rows, ptrdiff_t stride, int first, int count, uint8_t *target,
                        ptrdiff_t targetStride) = 0;
};

} // namespace corvex
