#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Parameters for libheif's HEVC encoder, as heif-enc's -p takes them: "x265:name" for any
// of x265's own.
using EncoderParameters = std::vector<std::pair<std::string, std::string>>;

// Pixels of a decoded HEIF image, tightly packed, 8 bits (or 16 bits little-endian).
struct HeifPixels
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int bits = 8;
    int channels = 3;
    std::vector<uint8_t> samples; // width x height x channels, each of 1 byte or 2 (little-endian)
};

// Peak signal-to-noise ratio of two 8-bit sample runs of the same length, in dB; identical
// runs give a large finite figure rather than infinity.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// An 8-bit RGB picture turned a quarter clockwise.
HeifPixels TurnedClockwise(const HeifPixels &picture);

// libheif's own RGB(A) decode of a file's primary image; 8 bits, or 16-bit containers
// (RRGGBB(AA) little-endian) holding the photo's own bit depth. decoderId, when given,
// names the decoder libheif is to use (libheif's own "dav1d", say, rather than one the
// library registered in this process).
HeifPixels DecodeWithLibheif(const std::string &path, bool highBitDepth, bool withAlpha = false,
                             const char *decoderId = nullptr);

// Writes a small HEIC with libheif's HEVC encoder: left half colour `left`, right half
// `right` (RGBA each). With nclx primaries/transfer non-zero the file carries that nclx.
// exifTiff, when given, is stored as the photo's EXIF block (TIFF header onwards).
bool WriteHeicFixture(const std::string &path, int width, int height, const uint8_t left[4], const uint8_t right[4],
                      bool withAlpha, int primaries, int transfer, const std::vector<uint8_t> *exifTiff = nullptr);

// An 8-bit RGB HEIC (interleaved samples, width x height x 3) carrying the ICC profile given.
bool WriteProfiledFixture(const std::string &path, int width, int height, const std::vector<uint16_t> &rgb,
                          const std::vector<uint8_t> &icc);

// A flat grey 10-bit HEIC (libheif stores it as YCbCr 4:2:0).
bool WriteGrey10BitFixture(const std::string &path, int width, int height, uint16_t value);

// Writes an RGB HEIC from interleaved samples of `bits` bits (8 or 10; width x height x 3)
// with an nclx colour box of the given primaries, transfer, matrix and range (none with
// primaries 0), its YCbCr subsampled as subsampling says ("420", "422" or "444"), with
// the encoder's parameters given; exifTiff, when given, as the photo's EXIF block.
bool WriteRgbFixture(const std::string &path, int width, int height, int bits, const std::vector<uint16_t> &rgb,
                     int primaries, int transfer, int matrix, const char *subsampling = "420", bool fullRange = true,
                     const EncoderParameters &parameters = {}, const std::vector<uint8_t> *exifTiff = nullptr);

// The same as an AVIF, with libheif's AV1 encoder: interleaved RGB or RGBA samples, the
// alpha stored as an auxiliary image; exifTiff, when given, as the photo's EXIF block.
bool WriteAvifFixture(const std::string &path, int width, int height, int bits, const std::vector<uint16_t> &samples,
                      bool withAlpha, int primaries, int transfer, int matrix, const char *subsampling = "420",
                      bool fullRange = true, const std::vector<uint8_t> *exifTiff = nullptr);
