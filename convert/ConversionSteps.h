#pragma once

#include "convert/PhotoOutcome.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// Steps that the routes of one photo's conversion share (Conversion.cpp).

// The outcome a decoder library call's result stands for.
PhotoOutcome DecoderOutcome(int32_t result);

// Writes bytes into a file that gets its name only when complete: a failed or killed write
// leaves neither half a file nor a damaged older one.
PhotoOutcome WriteWhole(const QByteArray &output, const QByteArray &bytes);

// The data of the PNG's first chunk of that type before its pixels, if it has one.
std::optional<QByteArray> PngChunkData(const QByteArray &png, const QByteArray &type);

// The decoder library's JPEG of the photo, in memory; with maxSide, scaled down to that
// longest side by the library.
PhotoOutcome DecoderJpeg(uint32_t decoder, const QByteArray &photo, int quality, bool keepExif, QByteArray *jpeg,
                         int maxSide = 0);
