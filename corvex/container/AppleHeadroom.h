#pragma once

// The HDR headroom an iPhone photo's gain map is made for, read from its maker note.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvex {

// Two values of the Apple maker note (tags 0x0021 and 0x0030) in an EXIF block's TIFF data.
struct AppleHdrTags
{
    double tag33 = 0;
    double tag48 = 0; // 0 when the note lacks it
};

// The tags, when the block holds an Apple maker note with tag 0x0021.
std::optional<AppleHdrTags> ReadAppleHdrTags(const uint8_t *tiff, size_t size);

// The linear-light headroom (at least 1) those tags give, by Apple's published derivation
// of stops of headroom from them.
double AppleHeadroom(const AppleHdrTags &tags);

} // namespace corvex
