#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>

#include <cstdint>

// The routes for photos larger than settings.maxSide on their longer side.
// Pictures that Qt's readers take are scaled where they are read (Conversion.cpp).

// Whether the photo takes these routes: maxSide is set and the photo declares a longer side
// above it, or declares none that can be read (the decoded size then decides).
bool TakesScaledRoute(const QByteArray &photo, int maxSide);

// The photo as a PNG file at output, scaled down to settings.maxSide: 16-bit for deep photos,
// alpha, colour profile and EXIF block kept as the decoder library writes them. (JPEGs are
// scaled by the decoder library itself: DecoderJpeg with a longest side.)
PhotoOutcome WriteScaledPng(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                            const ConvertSettings &settings);
