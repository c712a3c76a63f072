#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A JPEG file decoded by libjpeg-turbo, with the ICC profile it carries.
struct DecodedJpeg
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    int lumaHorizontalSampling = 0, lumaVerticalSampling = 0; // 2 x 2 for 4:2:0, 2 x 1 for 4:2:2
    std::vector<uint8_t> pixels; // width x height x components
    std::vector<uint8_t> iccProfile;
};

DecodedJpeg ReadJpeg(const std::string &path);

// Encodes tightly packed RGB with libjpeg-turbo's defaults at the given quality, its chroma
// 4:2:0 or else 4:4:4.
std::vector<uint8_t> EncodePlainJpeg(const std::vector<uint8_t> &rgb, int width, int height, int quality,
                                     bool chroma420 = true);
DecodedJpeg DecodeJpegBytes(const std::vector<uint8_t> &bytes);
