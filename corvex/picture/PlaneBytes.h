#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace corvex {

// An allocator whose vectors leave the elements they grow by uninitialised: for planes whose
// every sample is written before it is read, which would otherwise be zeroed first (a whole
// pass over a photo's memory, with its page faults, for nothing).
template <typename T> class UninitialisedAllocator : public std::allocator<T>
{
public:
    template <typename U> struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };

    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}

    template <typename U> void construct(U *at) noexcept { ::new (static_cast<void *>(at)) U; }
    template <typename U, typename... Arguments> void construct(U *at, Arguments &&...arguments)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Arguments>(arguments)...);
    }
};

// Samples of a plane that is filled whole before it is read: resize() leaves them as they come.
using PlaneBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

} // namespace corvex
