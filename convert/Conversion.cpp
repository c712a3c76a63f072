#include "convert/PhotoConversion.h"

#include "convert/ConversionSteps.h"
#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "corvex/api/corvex.h"
#include "pdf/PdfLibrary.h"
#include "pdf/PhotoPage.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

PhotoOutcome DecoderOutcome(int32_t result)
{
    if ((result & 0xFF) != 0)
        return {};
    switch (CORVEX_FAILURE_OF(result)) {
    case CORVEX_FAIL_INPUT_UNREADABLE:
        return PhotoOutcome::ReadFailed(CORVEX_ERRNO_OF(result));
    case CORVEX_FAIL_OUTPUT_UNWRITABLE:
        return PhotoOutcome::WriteFailed(CORVEX_ERRNO_OF(result));
    case CORVEX_FAIL_TOO_LARGE:
        return PhotoOutcome::Failed(FailureReason::TooLargeForLimit);
    default:
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    }
}

namespace {

// The decoder library's request for the photo, a JPEG in memory until told otherwise. The
// photo's bytes must outlive it.
corvex_request DecoderRequest(const QByteArray &photo, const ConvertSettings &settings)
{
    corvex_request request;
    corvexlib_requestDefaults(&request);
    request.inputPath = photo.constData();
    request.quality = settings.quality;
    request.keepExif = settings.keepExif ? 1 : 0;
    request.maxSide = settings.maxSide;
    request.removeLocation = settings.removeLocation ? 1 : 0;
    request.toSrgb = settings.toSrgb ? 1 : 0;
    request.keepHdr = settings.keepHdr ? 1 : 0;
    request.pictures = 1; // a JPEG or PNG named like a photo is converted as well
    return request;
}

} // namespace

PhotoOutcome DecoderJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, QByteArray *jpeg,
                         int imageIndex)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    corvex_request request = DecoderRequest(photo, settings);
    request.imageIndex = imageIndex;
    request.memoryOut = &data;
    request.memorySizeOut = &size;
    const int32_t result = corvexlib_convert(decoder, &request);
    const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
    if (const PhotoOutcome outcome = DecoderOutcome(result); !outcome.Converted())
        return outcome;
    if (size == 0 || size > size_t(std::numeric_limits<qsizetype>::max()))
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    *jpeg = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    return {};
}

namespace {

// The decoder library's format for one picture file; a PDF is made of a JPEG.
int32_t DecoderFormatOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Png:
        return CORVEX_FORMAT_PNG;
    case OutputFormat::Webp:
        return CORVEX_FORMAT_WEBP;
    case OutputFormat::Avif:
        return CORVEX_FORMAT_AVIF;
    case OutputFormat::Jpeg:
    case OutputFormat::OnePdf:
    case OutputFormat::PdfEach:
        break;
    }
    return CORVEX_FORMAT_JPEG;
}

// A picture file by the decoder library, photos and pictures named like photos (JPEG, PNG)
// alike; it scales the decoded picture before it encodes it, and a photo that fits comes
// out as without the limit.
PhotoOutcome WritePicture(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                          const ConvertSettings &settings, int imageIndex)
{
    corvex_request request = DecoderRequest(photo, settings);
    request.outputPath = output.constData();
    request.format = DecoderFormatOf(settings.format);
    request.imageIndex = imageIndex;
    corvex_fit fit{};
    if (request.format != CORVEX_FORMAT_PNG && settings.maxBytes > 0) {
        request.maxBytes = settings.maxBytes;
        request.fitOut = &fit;
    }
    PhotoOutcome outcome = DecoderOutcome(corvexlib_convert(decoder, &request));
    if (outcome.Converted() && request.maxBytes > 0) {
        outcome.fitQuality = fit.quality;
        outcome.fitEncodes = fit.encodes;
        if (fit.scaled != 0) {
            outcome.scaledWidth = fit.width;
            outcome.scaledHeight = fit.height;
        }
    }
    return outcome;
}

// pages: the file's images as pages, in its order; 0: its primary image alone.
PhotoOutcome WritePdf(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                      const ConvertSettings &settings, int pages)
{
    PdfLibrary pdf;
    const int document = pdf.NewDocument();
    if (document == 0 || !pdf.SelectDocument(document))
        return PhotoOutcome::Failed(FailureReason::PageNotPlaced);
    for (int image = pages > 0 ? 1 : 0; image <= pages; ++image) {
        QByteArray jpeg;
        if (const PhotoOutcome page = PhotoPageJpeg(decoder, photo, settings, &jpeg, image); !page.Converted())
            return page;
        if (!AddPhotoPage(pdf, jpeg, PageLayoutOf(settings.pageSize)))
            return PhotoOutcome::Failed(FailureReason::PageNotPlaced);
    }
    int systemError = 0;
    // The placeholder page every new document starts with goes before saving.
    if (!pdf.DeletePages(1, 1) || !pdf.SaveToFile(PathText(output), &systemError))
        return PhotoOutcome::WriteFailed(systemError);
    return {};
}

} // namespace

PhotoOutcome ConvertPhoto(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                          const ConvertSettings &settings, int imageIndex)
{
    Q_ASSERT(settings.format != OutputFormat::OnePdf);
    // The sub-folders of a kept folder tree appear as their first photo arrives.
    if (settings.keepFolderTree && !MakeFolders(FolderOf(output)))
        return PhotoOutcome::WriteFailed(errno);
    const PhotoOutcome outcome = settings.format == OutputFormat::PdfEach
                                     ? WritePdf(decoder, photo, output, settings, 0)
                                     : WritePicture(decoder, photo, output, settings, imageIndex);
    if (outcome.Converted())
        CopyModificationTime(photo, output);
    return outcome;
}

PhotoOutcome ConvertPhotoPages(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                               const ConvertSettings &settings, int images)
{
    if (settings.keepFolderTree && !MakeFolders(FolderOf(output)))
        return PhotoOutcome::WriteFailed(errno);
    const PhotoOutcome outcome = WritePdf(decoder, photo, output, settings, std::max(images, 1));
    if (outcome.Converted())
        CopyModificationTime(photo, output);
    return outcome;
}

PhotoOutcome WriteDepthMap(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                           const ConvertSettings &settings)
{
    if (settings.keepFolderTree && !MakeFolders(FolderOf(output)))
        return PhotoOutcome::WriteFailed(errno);
    corvex_request request = DecoderRequest(photo, settings);
    request.outputPath = output.constData();
    request.format = CORVEX_FORMAT_PNG;
    request.depth = 1;
    const PhotoOutcome outcome = DecoderOutcome(corvexlib_convert(decoder, &request));
    if (outcome.Converted())
        CopyModificationTime(photo, output);
    return outcome;
}

PhotoExtras ReadPhotoExtras(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings)
{
    PhotoExtras extras;
    if (!settings.allImages && !settings.depthMap)
        return extras;
    corvex_image_list list{};
    if ((corvexlib_listImages(decoder, photo.constData(), &list) & 0xFF) == 0)
        return extras;
    extras.images = settings.allImages ? std::max(list.count, 1) : 1;
    extras.depth = settings.depthMap && list.depth != 0;
    return extras;
}

PageLayout PageLayoutOf(PageSize size)
{
    // A half-inch margin: inside what office printers can reach on every side.
    constexpr double kMargin = 36;
    switch (size) {
    case PageSize::A4:
        return {595, 842, kMargin};
    case PageSize::Letter:
        return {612, 792, kMargin};
    case PageSize::Photo:
        break;
    }
    return {};
}

PhotoOutcome PhotoPageJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, QByteArray *jpeg,
                           int imageIndex)
{
    // A PDF page shows the picture alone: a gain map would only add to the file.
    ConvertSettings page = settings;
    page.keepHdr = false;
    return DecoderJpeg(decoder, photo, page, jpeg, imageIndex);
}
