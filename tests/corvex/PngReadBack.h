#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A PNG file decoded by libpng, with the chunk names in file order and its metadata.
struct DecodedPng
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int channels = 0; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::vector<uint16_t> samples; // width x height x channels, as stored (8 or 16 bits)
    std::vector<std::string> chunks;
    std::vector<uint8_t> iccProfile;
    std::vector<uint8_t> exif;
};

DecodedPng ReadPng(const std::string &path);
