#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>

#include <cstdint>

// Steps that the routes of one photo's conversion share (Conversion.cpp).

// The outcome a decoder library call's result stands for.
PhotoOutcome DecoderOutcome(int32_t result);

// The decoder library's JPEG of the photo, in memory, at the settings' quality, EXIF
// choice and longest side (the library scales); the settings' format is not asked.
// imageIndex above 0: that top-level image of the file instead of its primary.
PhotoOutcome DecoderJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, QByteArray *jpeg,
                         int imageIndex = 0);
