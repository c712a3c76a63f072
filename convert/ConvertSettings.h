#pragma once

#include "convert/OutputFormat.h"

#include <QByteArray>

// The paper of a PDF's pages: the photo's own size, or A4 or Letter with a margin.
enum class PageSize { Photo, A4, Letter };

// Everything a conversion needs to know besides the photo, taken once before a batch or a
// single photo starts, so a setting changed meanwhile cannot reach a conversion under way.
struct ConvertSettings
{
    OutputFormat format = OutputFormat::Jpeg;
    // Checked where it is entered; the decoder library keeps it within 1..100 as well.
    int quality = 90;
    bool keepExif = true;
    // The kept EXIF block goes without the place the photo was taken.
    bool removeLocation = false;
    // A JPEG of a photo with HDR carries its gain map, for HDR screens; others show the JPEG.
    bool keepHdr = true;
    // Photos longer than this on their longer side are scaled down to it; 0 keeps every size.
    int maxSide = 0;
    // In the 8-bit file-name encoding; empty: each output goes beside its photo.
    QByteArray outputDir;
    // Photos added from a folder go into the same sub-folder of outputDir as they sit in
    // below that folder; the sub-folders are made as needed. One PDF for all photos is
    // not affected.
    bool keepFolderTree = false;
    PageSize pageSize = PageSize::Photo;
    // The one PDF's file name as asked for, in the 8-bit file-name encoding; empty: named
    // after the batch's first photo.
    QByteArray onePdfName;
};
