/*
 * SrgbToLab and DeltaE00 share no state. A caller converts both colours with SrgbToLab, then
 * passes the two Lab values to DeltaE00. Equal inputs give 0. Larger results mean colours that
 * look further apart.
 */
#pragma once

// Colour differences as people see them: sRGB samples to CIELAB (D65), and the CIEDE2000
// difference of two colours (Sharma, Wu and Dalal's formulation).
#include <cmath>
#include <cstddef>
#include <numbers>

// CIELAB coordinates: l is lightness, and a and b are the two opponent colour axes.
struct Lab
{
    double l, a, b;
};

// An sRGB colour of samples 0..1 (IEC 61966-2-1's curve and primaries) in CIELAB under D65.
inline Lab SrgbToLab(double red, double green, double blue)
{
    // Undoes the sRGB curve. Samples at or below 0.04045 are on its straight segment, and higher
    // ones on the 2.4 power segment.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double r = linear(red), g = linear(green), b = linear(blue);
    // Dividing X and Z by D65 white's X and Z makes white come out as 1 on all three. For 1, 1, 1,
    // x is 0.95047 / 0.95047 = 1, so white gives l of about 100 with a and b of about 0.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    // Above 216/24389 the cube root is used. Below it a straight line takes over, which keeps very
    // dark colours finite and smooth.
    const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

inline double DeltaE00(const Lab &first, const Lab &second)
{
    constexpr double pi = std::numbers::pi;
    const auto degrees = [](double radians) { return radians * 180.0 / pi; };
    const auto radians = [](double degrees) { return degrees * pi / 180.0; };
    const double c1 = std::hypot(first.a, first.b), c2 = std::hypot(second.a, second.b);
    const double meanC = (c1 + c2) / 2.0;
    const double meanC7 = std::pow(meanC, 7.0);
    // g scales a* up for colours of low mean chroma. It falls towards 0 once chroma is well above
    // 25.
    const double g = 0.5 * (1.0 - std::sqrt(meanC7 / (meanC7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * first.a, a2 = (1.0 + g) * second.a;
    const double cp1 = std::hypot(a1, first.b), cp2 = std::hypot(a2, second.b);
    const auto hue = [&](double b, double a) {
        // An achromatic colour has no hue angle, so 0 is used in its place.
        if (a == 0.0 && b == 0.0)
            return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0.0 ? h + 360.0 : h;
    };
    const double h1 = hue(first.b, a1), h2 = hue(second.b, a2);
    const double deltaL = second.l - first.l;
    const double deltaC = cp2 - cp1;
    double deltaH = 0.0;
    // The hue difference takes the shorter way round the circle. For h1 350 and h2 10 it is -340 +
    // 360 = 20. It stays 0 when either colour has no chroma.
    if (cp1 * cp2 != 0.0) {
        deltaH = h2 - h1;
        if (deltaH > 180.0)
            deltaH -= 360.0;
        else if (deltaH < -180.0)
            deltaH += 360.0;
    }
    const double deltaBigH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(radians(deltaH / 2.0));
    const double meanL = (first.l + second.l) / 2.0;
    const double meanCp = (cp1 + cp2) / 2.0;
    double meanH = h1 + h2;
    if (cp1 * cp2 != 0.0) {
        // The mean hue also crosses 0 correctly. For h1 350 and h2 10 the gap is over 180 and the
        // sum of 360 is not below 360, so it is (360 - 360) / 2 = 0.
        if (std::abs(h1 - h2) <= 180.0)
            meanH = (h1 + h2) / 2.0;
        else
            meanH = h1 + h2 < 360.0 ? (h1 + h2 + 360.0) / 2.0 : (h1 + h2 - 360.0) / 2.0;
    }
    const double t = 1.0 - 0.17 * std::cos(radians(meanH - 30.0)) + 0.24 * std::cos(radians(2.0 * meanH))
                     + 0.32 * std::cos(radians(3.0 * meanH + 6.0)) - 0.20 * std::cos(radians(4.0 * meanH - 63.0));
    const double deltaTheta = 30.0 * std::exp(-std::pow((meanH - 275.0) / 25.0, 2.0));
    const double meanCp7 = std::pow(meanCp, 7.0);
    const double rc = 2.0 * std::sqrt(meanCp7 / (meanCp7 + std::pow(25.0, 7.0)));
    const double meanL50 = (meanL - 50.0) * (meanL - 50.0);
    const double sl = 1.0 + 0.015 * meanL50 / std::sqrt(20.0 + meanL50);
    const double sc = 1.0 + 0.045 * meanCp;
    const double sh = 1.0 + 0.015 * meanCp * t;
    const double rt = -std::sin(radians(2.0 * deltaTheta)) * rc;
    const double l = deltaL / sl, c = deltaC / sc, h = deltaBigH / sh;
    // The lightness, chroma and hue terms are combined with unit weights. The rotation term rt
    // mixes chroma and hue for blue hues near 275.
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}
