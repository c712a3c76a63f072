#pragma once

#include "convert/ConvertSettings.h"
#include "convert/OutputPlan.h"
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
// imageIndex above 0: the file's top-level image of that number (from 1, in the file's
// order) instead of its primary image.
PhotoOutcome ConvertPhoto(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                          const ConvertSettings &settings, int imageIndex = 0);

// A PDF at output with a page for each of the file's first `images` top-level images, in the
// file's order.
PhotoOutcome ConvertPhotoPages(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                               const ConvertSettings &settings, int images);

// How many top-level images the photo holds and whether it has a depth map, as far as the
// settings ask (one image and no depth map when they ask neither, without opening it); a
// file that cannot be read has one image and no depth map, and fails when converted.
PhotoExtras ReadPhotoExtras(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings);

// The photo's depth map as a grey PNG at output, scaled to the settings' longest side, with
// the photo's modification time.
PhotoOutcome WriteDepthMap(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                           const ConvertSettings &settings);

// The paper a PDF page of that size is laid out on.
PageLayout PageLayoutOf(PageSize size);

// The photo as the JPEG of a PDF page, in memory.
PhotoOutcome PhotoPageJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, QByteArray *jpeg,
                           int imageIndex = 0);
