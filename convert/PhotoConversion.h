#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"
#include "pdf/PhotoPage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The conversion of one photo, working only from its arguments: it reads and writes no
// shared setting, so conversions may run on several threads at once (the decoder library's
// handle may be shared) and a setting changed meanwhile cannot reach one under way. Paths
// are in the 8-bit file-name encoding. Every photo goes to the decoder library, a JPEG or PNG
// named like a photo too.

// A JPEG or PNG file, or a PDF of one page, at output, as settings.format says (not for one
// PDF of all photos: see OnePdfDocument). The output carries the photo's modification time.
PhotoOutcome ConvertPhoto(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                          const ConvertSettings &settings);

// The paper a PDF page of that size is laid out on.
PageLayout PageLayoutOf(PageSize size);

// The photo as the JPEG of a PDF page, in memory.
PhotoOutcome PhotoPageJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings,
                           QByteArray *jpeg);
