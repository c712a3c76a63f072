#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvex {

// An EXIF block as libheif hands it out, reduced to what a JPEG APP1 segment carries.
struct ExifBlock
{
    // TIFF header onwards, with IFD0's Orientation rewritten to 1; empty when the block was
    // missing or unreadable.
    std::vector<uint8_t> tiff;
    // IFD0's Orientation before the rewrite (1..8); 1 when absent or out of range.
    int orientation = 1;
};

// Parses the bytes of a HEIF "Exif" item: a 4-byte big-endian offset, then the TIFF data
// (some writers put "Exif\0\0" in between). Broken blocks give an empty result rather than
// a half-valid one.
ExifBlock ParseHeifExif(const uint8_t *data, size_t size);

// The same TIFF data fitted into at most maxSize bytes, for a JPEG APP1 segment. A block
// that fits is returned as it is. Otherwise it is rebuilt from its IFD0, EXIF, GPS and
// interoperability directories without the maker note and the thumbnail (IFD1), which
// keeps date, position, camera, lens and exposure; if that is still too large, also
// without any other value of more than 1 KB. Empty when even that does not fit or the
// block cannot be read: a block is never cut.
std::vector<uint8_t> FitExif(const std::vector<uint8_t> &tiff, size_t maxSize);

// What a viewer shows of a photo from its EXIF block (TIFF data): when it was taken as
// written, "YYYY:MM:DD HH:MM:SS" (DateTimeOriginal, else IFD0's DateTime), and the camera's
// make and model. Each is empty when absent or unreadable; a value never runs past the block.
struct ExifDetails
{
    std::string taken;
    std::string make;
    std::string model;
};
ExifDetails ReadExifDetails(const uint8_t *tiff, size_t size);

// The content identifier an iPhone writes into its maker note (tag 0x0011), which ties a
// Live Photo's picture to its video; empty when the block has none.
std::string AppleContentIdentifier(const uint8_t *tiff, size_t size);

// The TIFF data of a JPEG's EXIF segment (APP1 "Exif\0\0") among the segments before its
// picture data; empty when there is none.
std::vector<uint8_t> JpegExifTiff(const uint8_t *jpeg, size_t size);
// Takes the GPS directory out of the TIFF data in place: IFD0's pointer to it goes and
// its entries and values are overwritten with zeros. Every other byte stays where it was,
// so offsets into the block (maker notes, the thumbnail) still hold. False when the block
// cannot be read; a block without GPS is left as it is.
bool RemoveLocation(std::vector<uint8_t> &tiff);

} // namespace corvex
