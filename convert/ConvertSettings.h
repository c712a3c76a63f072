#pragma once

#include "convert/OutputFormat.h"

#include <QByteArray>

// The paper of a PDF's pages: the photo's own size, or A4 or Letter with a margin.
enum class PageSize { Photo, A4, Letter };

// What becomes of a Live Photo's video (see LivePhotos.h). The numbers are the settings file's.
enum class LiveMode { PhotoOnly = 0, Keep = 1, Motion = 2 };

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
    // Colours turned into sRGB's, for viewers that ignore colour profiles.
    bool toSrgb = false;
    // A JPEG of a photo with HDR carries its gain map, for HDR screens; others show the JPEG.
    bool keepHdr = true;
    // Photos longer than this on their longer side are scaled down to it; 0 keeps every size.
    int maxSide = 0;
    // JPEG, WebP and AVIF outputs are kept to at most this many bytes: the highest quality up
    // to `quality` that fits, the picture scaled down when even the lowest quality does not;
    // 0 leaves the size to the quality.
    qint64 maxBytes = 0;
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
    // Motion needs a JPEG output; other picture formats keep the video beside, PDFs leave it.
    LiveMode live = LiveMode::PhotoOnly;
    // A file of several top-level images (a burst, a collection, a sequence's frames) gives
    // every one of them, in the file's order: "name-1.jpg", "name-2.jpg", ... or a page each
    // in a PDF. Off: its primary image alone.
    bool allImages = false;
    // A photo's depth map is written as well, as "name-depth.png".
    bool depthMap = false;
};
