// The context's conversion and naming operations: each hands the context's settings to
// the conversion core, which reads no context of its own.
#include "app/Option.h"

#include "convert/FileNames.h"
#include "convert/PhotoConversion.h"

#include <algorithm>

// Only the format is overridden here; every other setting comes from PhotoSettings, so a change
// there reaches this path too. The outcome is copied out whether or not the photo converted.
bool Option::DecodeToJpeg(const QByteArray &input, const QByteArray &output, PhotoOutcome *outcome)
{
    ConvertSettings settings = PhotoSettings();
    settings.format = OutputFormat::Jpeg;
    const PhotoOutcome result = ConvertPhoto(decoderHandle, input, output, settings);
    if (outcome)
        *outcome = result;
    return result.Converted();
}

ConvertSettings Option::PhotoSettings() const
{
    ConvertSettings settings;
    settings.quality = quality;
    settings.keepExif = exif;
    settings.removeLocation = removeLocation;
    settings.toSrgb = toSrgb;
    settings.keepHdr = keepHdr;
    settings.maxBytes = maxBytes;
    return settings;
}

ConvertSettings Option::BatchSettings() const
{
    ConvertSettings settings = PhotoSettings();
    // A stored format number the core does not know, such as one from an edited settings file,
    // falls back to JPEG.
    settings.format = IsOutputFormat(format) ? OutputFormat(format) : OutputFormat::Jpeg;
    settings.maxSide = maxSide;
    // An empty output folder stands for saving each result beside its photo.
    settings.outputDir = saveBeside ? QByteArray() : PathBytes(outputDir);
    settings.keepFolderTree = keepFolderTree;
    // Page size and live numbers out of range are clamped to 0..2: a stored 5 becomes 2, and -1
    // becomes 0.
    settings.pageSize = PageSize(std::clamp(pageSize, 0, 2));
    settings.onePdfName = PathBytes(onePdfName);
    settings.live = LiveMode(std::clamp(live, 0, 2));
    settings.allImages = allImages;
    settings.depthMap = depthMap;
    return settings;
}

bool Option::IsHeicFile(const QByteArray &path) const
{
    return IsPhotoName(path);
}

QByteArray Option::JpegName(const QByteArray &input) const
{
    return WithExtension(input, ".jpg");
}

QByteArray Option::OutputPath(const QByteArray &folder, const QByteArray &name)
{
    return JoinPath(folder, name);
}
