#pragma once

#include "convert/ConvertSettings.h"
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

// The decoder library's JPEG of the photo, in memory, at the settings' quality, EXIF
// choice and longest side (the library scales); the settings' format is not asked.
PhotoOutcome DecoderJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, QByteArray *jpeg);
