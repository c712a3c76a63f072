#pragma once

#include "convert/PhotoOutcome.h"

#include <QByteArray>

#include <cstdint>

// Steps that the routes of one photo's conversion share (Conversion.cpp).

// The outcome a decoder library call's result stands for.
PhotoOutcome DecoderOutcome(int32_t result);

// The decoder library's JPEG of the photo, in memory; with maxSide, scaled down to that
// longest side by the library.
PhotoOutcome DecoderJpeg(uint32_t decoder, const QByteArray &photo, int quality, bool keepExif, QByteArray *jpeg,
                         int maxSide = 0);
