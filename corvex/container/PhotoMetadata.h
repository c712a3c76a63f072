#pragma once

// What goes into an output besides the pixels: the colour profile and the EXIF block, from
// our own reading of a photo's boxes, or from the descriptions libheif hands out.
#include "corvex/container/ExifBlock.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/container/IccProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace corvex {

// The profile that tells viewers how to show the pixels: the photo's own ICC profile when
// it is sound, else one built from a non-sRGB nclx description, else none (sRGB).
std::vector<uint8_t> ColourProfile(const uint8_t *iccData, size_t iccSize, const std::optional<NclxColour> &nclx);

// The chromaticities libheif 1.15 gives for an nclx colour box's primaries code (as floats,
// like libheif's); unset for codes without a table entry, which libheif leaves at zero.
std::optional<NclxColour> NclxColourFor(const HeifColour::Nclx &nclx);

// The profile an item's own colour boxes give, as ColourProfile gives it from libheif's.
std::vector<uint8_t> BoxColourProfile(const HeifColour &colour);

// Keeps the profile only where it speaks the picture's colours: RGB, or grey for grey.
std::vector<uint8_t> ProfileFor(std::vector<uint8_t> icc, bool grey);

// An item's EXIF block by our own reading of the boxes; empty when it has none or it cannot
// be read.
ExifBlock ReadBoxExif(std::FILE *file, const HeifMeta &meta, uint32_t itemId);

// The EXIF block of a HEIF photo's primary image or of a JPEG file, TIFF data onwards;
// empty when it has none. False when the file is neither; errno then says nothing.
bool ReadFileExif(std::FILE *file, std::vector<uint8_t> &tiff);

// The XMP packet of a HEIF photo's primary image (a 'mime' item describing it that holds
// one) or of a JPEG file's XMP segment; empty when it has none or the file is neither.
std::string ReadFileXmp(std::FILE *file);

// A property's value in an XMP packet, in any namespace, written as an attribute
// (prefix:name="value") or an element (<prefix:name>value<); empty when absent.
std::string XmpValue(const std::string &packet, const std::string &name);

} // namespace corvex
