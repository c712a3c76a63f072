#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>

#include <cstdint>

// The decoder library's routes for photos larger than settings.maxSide on their longer side.
// Pictures that Qt's readers take are scaled where they are read (Conversion.cpp).

// Whether the photo takes these routes: maxSide is set and the photo declares a longer side
// above it, or declares none that can be read (the decoded size then decides).
bool TakesScaledRoute(const QByteArray &photo, int maxSide);

// The photo as a JPEG in memory at settings.quality, scaled down to settings.maxSide. A
// photo that turns out to fit comes out exactly as without the limit.
PhotoOutcome ScaledPhotoJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings,
                             QByteArray *jpeg);

// The same as a PNG file at output: 16-bit for deep photos, alpha, colour profile and EXIF
// block kept as the decoder library writes them.
PhotoOutcome WriteScaledPng(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                            const ConvertSettings &settings);
