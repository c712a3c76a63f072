#pragma once

// Light as HDR photos code it, for tests that make HDR fixtures or read pictures back in
// linear light.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The sRGB curve taken off a sample in 0..1.
inline double SrgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// BT.2020 light in cd/m2 (as a display shows it) as PQ (transfer 16) or HLG (18, through
// the inverse of BT.2100's OOTF, gamma 1.2 for a 1000 cd/m2 display) samples of `bits` bits.
inline std::vector<uint16_t> EncodeHdrLight(const std::vector<double> &light, int transfer, int bits)
{
    const double maxCode = (1 << bits) - 1;
    std::vector<uint16_t> out(light.size());
    for (size_t i = 0; i < light.size(); i += 3) {
        const double *nits = light.data() + i;
        double signal[3];
        if (transfer == 16) {
            for (int c = 0; c < 3; ++c) {
                const double y = std::pow(nits[c] / 10000.0, 0.1593017578125);
                signal[c] = std::pow((0.8359375 + 18.8515625 * y) / (1 + 18.6875 * y), 78.84375);
            }
        } else {
            // Inverse of the OOTF (gamma 1.2 at 1000 cd/m2), then the HLG OETF.
            const double displayY = 0.2627 * nits[0] + 0.6780 * nits[1] + 0.0593 * nits[2];
            const double sceneY = std::pow(displayY / 1000.0, 1.0 / 1.2);
            const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
            for (int k = 0; k < 3; ++k) {
                const double scene = sceneY > 0 ? nits[k] / (1000.0 * std::pow(sceneY, 0.2)) : 0.0;
                signal[k] = scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
            }
        }
        for (int c = 0; c < 3; ++c)
            out[i + size_t(c)] = uint16_t(std::lround(std::clamp(signal[c], 0.0, 1.0) * maxCode));
    }
    return out;
}
