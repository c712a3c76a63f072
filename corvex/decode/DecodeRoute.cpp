#include "corvex/decode/DecodeRoute.h"

#include "corvex/api/Handles.h"
#include "corvex/container/FilePtr.h"
#include "corvex/container/HeifBoxes.h"
#include "corvex/container/PhotoMetadata.h"
#include "corvex/decode/AppleGainMap.h"
#include "corvex/decode/Av1Direct.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/DirectPath.h"
#include "corvex/decode/HdrGainMap.h"
#include "corvex/decode/HdrJpeg.h"
#include "corvex/decode/LibheifPath.h"
#include "corvex/decode/PictureInput.h"
#include "corvex/decode/TmapGainMap.h"
#include "corvex/modules/AvcodecModule.h"
#include "corvex/picture/RowAdapters.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvex {

namespace {

// A photo file opened for decoding: read once for the layout facts and for the direct
// decoder (which reads its tiles from the file), and by libheif, within the size limits.
struct OpenedPhoto
{
    FilePtr file;
    HeifMeta meta;
    HeifLayout layout;
    ContextPtr context;
    HandlePtr handle; // null when libheif refuses the file
    PictureKind picture = PictureKind::none; // a JPEG or PNG named like a photo
};

// A photo that cannot be opened or read is told apart from one that is read but damaged:
// the system's reason for the first, as for a folder given as the photo (EISDIR).
Outcome OpenPhotoBoxes(const char *inputPath, bool pictures, OpenedPhoto &photo)
{
    // Opened without waiting: a pipe given as the photo would block the open until a writer
    // came. It is refused below, as are devices and folders.
    const int fd = ::open(inputPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Outcome::InputUnreadable(errno);
    photo.file.reset(::fdopen(fd, "rb"));
    if (!photo.file) {
        const int error = errno;
        ::close(fd);
        return Outcome::InputUnreadable(error);
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return Outcome::InputUnreadable(errno);
    if (S_ISDIR(info.st_mode))
        return Outcome::InputUnreadable(EISDIR);
    // A device or a pipe is no photo file; no system call failed.
    if (!S_ISREG(info.st_mode))
        return Outcome::InputUnreadable(0);
    if (info.st_size < 16)
        return Outcome::NotDecoded();
    photo.picture = pictures ? PictureKindOf(photo.file.get()) : PictureKind::none;
    if (photo.picture != PictureKind::none)
        return Outcome::Done();
    photo.meta = ReadHeifMeta(photo.file.get());
    photo.layout = ReadHeifLayout(photo.meta);
    return Outcome::Done();
}

// The photo's own file failed a read: not the photo's fault.
Outcome WithReadError(const Outcome &outcome, const OpenedPhoto &photo)
{
    if (outcome.failure == CORVEX_FAIL_NOT_DECODED && photo.file && std::ferror(photo.file.get()) != 0)
        return Outcome::InputUnreadable(EIO);
    return outcome;
}

bool OpenPhotoWithLibheif(const char *inputPath, OpenedPhoto &photo)
{
    if (photo.context)
        return true;
    if (!Registry().useLibheif())
        return false;
    photo.context.reset(heif_context_alloc());
    if (!photo.context)
        return false;
    heif_context_set_maximum_image_size_limit(photo.context.get(), kMaxSide);
    heif_context_set_max_decoding_threads(photo.context.get(), DecodingThreads());
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_read_from_file(photo.context.get(), inputPath, nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(photo.context.get(), &rawHandle).code != heif_error_Ok)
        return true;
    photo.handle.reset(rawHandle);
    return true;
}

// Whether the photo goes through the libavcodec decoder, loading it when the photo gains
// from it. Photos libheif refuses whole need it when their boxes could be read: only the
// direct decoder reads them.
bool AvcodecFor(const OpenedPhoto &photo)
{
    if (!photo.handle)
        return photo.layout.parsed && Registry().useAvcodec();
    return GainsFromAvcodec(photo.handle.get()) ? Registry().useAvcodec() : Registry().avcodecRegistered();
}

// The file's top-level images in the order it lists them; empty when libheif cannot read it.
std::vector<heif_item_id> TopLevelImages(heif_context *context)
{
    const int count = heif_context_get_number_of_top_level_images(context);
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    ids.resize(size_t(std::max(heif_context_get_list_of_top_level_image_IDs(context, ids.data(), count), 0)));
    return ids;
}

enum class Chosen { primary, other, missing };

// Top-level image imageIndex (from 1) as the photo's image: another than the primary becomes
// the handle and, in our reading of the boxes, the primary item, so that its facts and its
// turn are its own.
Chosen ChooseImage(const char *inputPath, OpenedPhoto &photo, int imageIndex)
{
    if (!OpenPhotoWithLibheif(inputPath, photo) || !photo.handle)
        return Chosen::missing;
    const std::vector<heif_item_id> ids = TopLevelImages(photo.context.get());
    if (imageIndex < 1 || imageIndex > int(ids.size()))
        return Chosen::missing;
    const heif_item_id id = ids[size_t(imageIndex - 1)];
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(photo.context.get(), &primary).code == heif_error_Ok && primary == id)
        return Chosen::primary;
    heif_image_handle *raw = nullptr;
    if (heif_context_get_image_handle(photo.context.get(), id, &raw).code != heif_error_Ok || raw == nullptr)
        return Chosen::missing;
    photo.handle.reset(raw);
    photo.meta.primary = id;
    photo.layout = ReadHeifLayout(photo.meta);
    return Chosen::other;
}

// An image other than the primary goes through libheif alone: the direct ways are made for
// the primary image.
Outcome ConvertChosenImage(OpenedPhoto &photo, const Destination &destination, int quality, bool keepExif, bool png)
{
    heif_image_handle *handle = photo.handle.get();
    if (!WithinLimits(handle))
        return Outcome::NotDecoded();
    const bool canRetry = AvcodecFor(photo);
    PhotoFacts facts = ReadFacts(handle, photo.layout);
    if (png)
        return WritePngWithLibheif(handle, facts, photo.layout, canRetry, keepExif, destination);
    return WriteJpegWithLibheif(handle, facts, photo.layout, canRetry, quality, keepExif, destination);
}

// The turn of an item's irot and imir properties, in the order they are listed, as the EXIF
// Orientation that gives the same picture. imir's axis as libheif 1.15 reads it: 0 flips
// top to bottom, 1 left to right.
int TransformOrientation(const HeifMeta &meta, const HeifItem &item)
{
    struct Matrix // x' = a x + b y, y' = c x + d y, with y downwards
    {
        int a, b, c, d;
        bool operator==(const Matrix &) const = default;
    };
    static constexpr Matrix kExif[8] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                                        {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};
    Matrix m{1, 0, 0, 1};
    const auto then = [&m](const Matrix &t) {
        m = {t.a * m.a + t.b * m.c, t.a * m.b + t.b * m.d, t.c * m.a + t.d * m.c, t.c * m.b + t.d * m.d};
    };
    for (const uint32_t index : item.properties) {
        if (index == 0 || index > meta.properties.size())
            continue;
        const HeifBox &property = meta.properties[index - 1];
        if (property.type == "irot" && property.size >= 1) {
            for (int turn = 0; turn < (property.payload[0] & 3); ++turn)
                then(kExif[7]); // a quarter anticlockwise
        } else if (property.type == "imir" && property.size >= 1) {
            then((property.payload[0] & 1) != 0 ? kExif[1] : kExif[3]);
        }
    }
    for (int orientation = 0; orientation < 8; ++orientation)
        if (kExif[orientation] == m)
            return orientation + 1;
    return 1;
}

Outcome ConvertOpenedHeic(const char *inputPath, OpenedPhoto &photo, const Destination &destination, int quality,
                          bool keepExif)
{
    // An AVIF photo dav1d decodes needs neither.
    if (IsAv1Photo(photo.meta)) {
        const DirectOutcome av1 =
            ConvertAv1WithoutLibheif(photo.file.get(), photo.meta, photo.layout, quality, keepExif, destination);
        if (av1)
            return *av1;
    }
    // An HDR photo before the ways below: they read only the primary item's colour box, where
    // libheif gives a grid its first tile's when it has none.
    const DirectOutcome hdr =
        ConvertHdrWithoutLibheif(photo.file.get(), photo.meta, photo.layout, quality, keepExif, destination);
    if (hdr)
        return *hdr;
    // A small photo whose samples JPEG takes as they are needs neither libheif nor libavcodec.
    const DirectOutcome small = ConvertWithoutLibheif(photo.file.get(), photo.meta, photo.layout, BoxDecoder::libde265,
                                                      quality, keepExif, destination);
    if (small)
        return *small;
    const DirectOutcome deep =
        ConvertDeepSmall(photo.file.get(), photo.meta, photo.layout, quality, keepExif, destination);
    if (deep)
        return *deep;
    if (!OpenPhotoWithLibheif(inputPath, photo))
        return Outcome::NotDecoded();
    if (!photo.handle) {
        AvcodecFor(photo);
        return ConvertWithoutLibheif(photo.file.get(), photo.meta, photo.layout, BoxDecoder::libavcodec, quality,
                                     keepExif, destination)
            .value_or(Outcome::NotDecoded());
    }
    const HandlePtr &handle = photo.handle;
    const HeifLayout &layout = photo.layout;
    if (!WithinLimits(handle.get()))
        return Outcome::NotDecoded();
    // A large photo's libavcodec module loads on a thread of its own while libheif tells the
    // photo's facts and its first tiles are decoded with libde265; libheif was loaded first,
    // as two libraries cannot load at once.
    const bool largePhoto = GainsFromAvcodec(handle.get());
    std::future<void> avcodecLoading;
    if (largePhoto && LoadedAvcodecModule() == nullptr) {
        try {
            avcodecLoading = std::async(std::launch::async, [] { LoadAvcodecModule(); });
        } catch (const std::system_error &) {
            // loaded when first needed then
        }
    }

    PhotoFacts facts = ReadFacts(handle.get(), layout);
    // libheif 1.15 pastes grid tiles onto an RGB 4:4:4 canvas and converts back to 4:2:0:
    // decoding the tiles straight into 4:2:0 planes saves that memory, time and rounding.
    // Only for JPEG's own YCbCr (BT.601, full range), never for an HDR photo. Camera photos
    // of 10 bits or 4:2:2 (libheif: a 16-bit RGB canvas) are rounded to 8 bits tile by tile
    // and keep 4:2:2.
    const bool containerIsJfif =
        !facts.nclx || (facts.nclx->full_range_flag != 0 && IsJfifMatrix(facts.nclx->matrix_coefficients));
    const int exifQuarterTurns = QuarterTurnsFor(facts.exifOrientation);
    if (!facts.hdr && (largePhoto || Registry().avcodecRegistered()) && !facts.hasAlpha && exifQuarterTurns >= 0
        && containerIsJfif) {
        const DirectOutcome outcome =
            WriteJpegWhileDecoding(photo.file.get(), photo.meta, exifQuarterTurns, {true, true}, quality,
                                   layout.allHevc420, facts.icc, facts.exif, keepExif, destination);
        if (outcome)
            return *outcome;
    }
    const bool canRetry = AvcodecFor(photo);
    return WriteJpegWithLibheif(handle.get(), facts, layout, canRetry, quality, keepExif, destination);
}

// The smallest thumbnail item of the primary image whose longer side reaches minSide, within
// the size limits; null when there is none.
HandlePtr ThumbnailReaching(heif_image_handle *primary, int minSide, heif_item_id *chosen = nullptr)
{
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0)
        return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    ids.resize(size_t(std::max(heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count), 0)));
    HandlePtr best;
    int bestSide = 0;
    for (const heif_item_id id : ids) {
        heif_image_handle *raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, id, &raw).code != heif_error_Ok || raw == nullptr)
            continue;
        HandlePtr thumbnail(raw);
        const int side = std::max(heif_image_handle_get_width(raw), heif_image_handle_get_height(raw));
        if (side >= minSide && (!best || side < bestSide) && WithinLimits(raw)) {
            best = std::move(thumbnail);
            bestSide = side;
            if (chosen != nullptr)
                *chosen = id;
        }
    }
    return best;
}

// A thumbnail item carries no EXIF block and often no colour profile of its own: it has the
// primary image's, and the primary's EXIF turn where the container gives none.
Outcome ConvertThumbnail(heif_image_handle *primary, heif_image_handle *thumbnail, const HeifLayout &layout,
                         bool canRetry, int quality, bool keepExif, const Destination &destination,
                         int streamChroma = 0)
{
    PhotoFacts primaryFacts = ReadFacts(primary, layout);
    PhotoFacts facts = ReadFacts(thumbnail, HeifLayout{});
    facts.streamChroma = streamChroma;
    facts.exif = std::move(primaryFacts.exif);
    facts.exifOrientation = primaryFacts.exifOrientation;
    if (facts.icc.empty() && !facts.nclx) {
        facts.icc = std::move(primaryFacts.icc);
        facts.iccIsRgb = primaryFacts.iccIsRgb;
    }
    return WriteJpegWithLibheif(thumbnail, facts, HeifLayout{}, canRetry, quality, keepExif, destination);
}

// The larger side of an item by its 'ispe'; 0 when it has none.
int ItemLongerSide(const HeifMeta &meta, const HeifItem &item)
{
    const HeifBox *ispe = meta.property(item, "ispe");
    if (ispe == nullptr)
        return 0;
    ByteReader reader(ispe->payload, ispe->size);
    reader.read(4);
    const uint32_t width = reader.u32();
    const uint32_t height = reader.u32();
    return reader.failed() || width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide) ? 0
                                                                                        : int(std::max(width, height));
}

// A thumbnail item is small: read from our own reading of the boxes and decoded with
// libde265, it spares loading libheif, most of a thumbnail's time. Only where the item
// alone gives what the primary image would: no EXIF turn of the primary's to apply, no EXIF
// block to keep, no colour box of the primary's it lacks. Unset when not taken.
DirectOutcome ThumbnailWithoutLibheif(OpenedPhoto &photo, bool keepExif, const Destination &destination)
{
    HeifMeta &meta = photo.meta;
    const HeifItem *primary = destination.maxSide > 0 ? SoundPrimary(meta) : nullptr;
    if (primary == nullptr || !photo.layout.parsed)
        return std::nullopt;
    const uint32_t primaryId = *meta.primary;
    std::optional<uint32_t> chosen;
    int chosenSide = 0;
    for (const auto &[id, item] : meta.items) {
        if (item.type != "hvc1"
            || std::find(item.thumbnailOf.begin(), item.thumbnailOf.end(), primaryId) == item.thumbnailOf.end())
            continue;
        const int side = ItemLongerSide(meta, item);
        if (side >= destination.maxSide && (!chosen || side < chosenSide)) {
            chosen = id;
            chosenSide = side;
        }
    }
    if (!chosen)
        return std::nullopt;
    const ExifBlock exif = ReadBoxExif(photo.file.get(), meta, primaryId);
    if ((keepExif && !exif.tiff.empty()) || (!photo.layout.primaryHasTransform && exif.orientation != 1))
        return std::nullopt;
    const HeifColour thumbnailColour = ReadItemColour(meta, meta.items.at(*chosen));
    const HeifColour primaryColour = ReadPhotoColour(meta, *primary);
    const bool thumbnailHasColour = thumbnailColour.icc != nullptr || thumbnailColour.nclx.has_value();
    if (!thumbnailHasColour && (primaryColour.icc != nullptr || primaryColour.nclx.has_value()))
        return std::nullopt;
    // The thumbnail stands as the primary image for the direct way, and the primary again after.
    meta.primary = *chosen;
    const HeifLayout layout = ReadHeifLayout(meta);
    DirectOutcome outcome;
    if (layout.parsed)
        outcome =
            ConvertWithoutLibheif(photo.file.get(), meta, layout, BoxDecoder::libde265, 90, keepExif, destination);
    meta.primary = primaryId;
    if (!outcome)
        outcome = ConvertDeepItemWithoutLibheif(photo.file.get(), meta, *chosen, destination);
    if (outcome && !outcome->done())
        return std::nullopt; // the ways below try the thumbnail through libheif, or the photo
    return outcome;
}

Outcome ConvertOpenedHeicToPng(const char *inputPath, OpenedPhoto &photo, const Destination &destination, bool keepExif)
{
    if (!OpenPhotoWithLibheif(inputPath, photo))
        return Outcome::NotDecoded();
    const bool canRetry = AvcodecFor(photo);
    if (!photo.handle)
        return ConvertToPngWithoutLibheif(photo.file.get(), photo.meta, photo.layout, keepExif, destination);
    heif_image_handle *handle = photo.handle.get();
    if (!WithinLimits(handle))
        return Outcome::NotDecoded();
    PhotoFacts facts = ReadFacts(handle, photo.layout);
    return WritePngWithLibheif(handle, facts, photo.layout, canRetry, keepExif, destination);
}

// A PQ or HLG photo kept as it is, in an AVIF with its colour description, when libheif
// decodes it to 10 or 12 bits without alpha and it needs no EXIF turn and no scaling; unset
// otherwise (it is then tone-mapped as for the other formats).
DirectOutcome ConvertToDeepAvif(const char *inputPath, OpenedPhoto &photo, int quality, bool keepExif,
                                const Destination &destination)
{
    const HeifItem *primary = SoundPrimary(photo.meta);
    if (primary == nullptr || !OpenPhotoWithLibheif(inputPath, photo) || !photo.handle
        || !WithinLimits(photo.handle.get()) || heif_image_handle_has_alpha_channel(photo.handle.get()) != 0)
        return std::nullopt;
    const HeifColour colour = ReadPhotoColour(photo.meta, *primary);
    const ExifBlock exif = ReadBoxExif(photo.file.get(), photo.meta, *photo.meta.primary);
    if (!colour.nclx || (!photo.layout.primaryHasTransform && exif.orientation != 1))
        return std::nullopt;
    const int width = heif_image_handle_get_width(photo.handle.get());
    const int height = heif_image_handle_get_height(photo.handle.get());
    if (destination.maxSide > 0 && std::max(width, height) > destination.maxSide)
        return std::nullopt;
    ImagePtr image;
    if (DecodeWithLibheif(photo.handle.get(), heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, false, &image)
            .code
        != heif_error_Ok)
        return std::nullopt;
    DeepAvifJob job;
    job.width = heif_image_get_width(image.get(), heif_channel_interleaved);
    job.height = heif_image_get_height(image.get(), heif_channel_interleaved);
    job.bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    job.rgb = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &job.stride);
    job.quality = std::clamp(quality, 1, 100);
    job.primaries = colour.nclx->primaries;
    job.transfer = colour.nclx->transfer;
    if (job.rgb == nullptr || job.bits <= 8 || job.bits > 12 || job.width <= 0 || job.height <= 0)
        return std::nullopt;
    return WriteDeepAvif(job, exif, keepExif, destination);
}

// Top-level image imageIndex (from 1) when it is not the primary image: converted here, or
// not decoded when the file has no such image. Nothing for the primary (or imageIndex 0),
// which the caller's own route converts.
std::optional<Outcome> ConvertOtherImage(const char *inputPath, OpenedPhoto &photo, int imageIndex,
                                         const Destination &destination, int quality, bool keepExif, bool png)
{
    if (imageIndex <= 0)
        return std::nullopt;
    switch (ChooseImage(inputPath, photo, imageIndex)) {
    case Chosen::missing:
        return WithReadError(Outcome::NotDecoded(), photo);
    case Chosen::other:
        return WithReadError(ConvertChosenImage(photo, destination, quality, keepExif, png), photo);
    case Chosen::primary:
        break;
    }
    return std::nullopt;
}

} // namespace

Outcome ConvertHeic(const char *inputPath, const Destination &destination, int quality, bool keepExif, bool pictures,
                    int imageIndex)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, pictures, photo);
    if (!opened.done())
        return opened;
    if (photo.picture != PictureKind::none)
        return imageIndex > 1
                   ? Outcome::NotDecoded()
                   : WithReadError(ConvertPicture(photo.file.get(), photo.picture, destination, quality, keepExif),
                                   photo);
    if (const std::optional<Outcome> other =
            ConvertOtherImage(inputPath, photo, imageIndex, destination, quality, keepExif, false))
        return *other;
    // Only a photo whose boxes name a gain map has it read, on a thread of its own beside the
    // photo's decoding (libheif loaded here first: two libraries are never loaded at once);
    // a map that cannot be read leaves the plain JPEG.
    Destination withHdr = destination;
    std::future<std::optional<GainMap>> reading;
    std::optional<GainMap> gainMap;
    bool gainMapTaken = false;
    // A 'tmap' item's map and metadata come before an Apple map beside it, whose headroom
    // the metadata gives.
    const bool tmapGainMap = FindTmapGainMap(photo.meta).has_value();
    const bool appleGainMap = !tmapGainMap && HasAppleGainMap(photo.meta);
    const std::optional<XmpGainMap> xmpGainMap =
        destination.keepHdr && destination.format == LossyFormat::jpeg && !tmapGainMap && !appleGainMap
            ? FindXmpGainMap(photo.file.get(), photo.meta)
            : std::nullopt;
    // A PQ or HLG photo's map is made from the photo itself.
    const std::optional<HdrSource> hdrSource =
        tmapGainMap || appleGainMap || xmpGainMap ? std::nullopt : HdrSourceOfPhoto(photo.meta);
    if (destination.keepHdr && destination.format == LossyFormat::avif && hdrSource) {
        if (const DirectOutcome kept = ConvertToDeepAvif(inputPath, photo, quality, keepExif, destination))
            return WithReadError(*kept, photo);
    }
    if (destination.keepHdr && destination.format == LossyFormat::jpeg
        && (tmapGainMap || appleGainMap || xmpGainMap || hdrSource) && Registry().useLibheif()) {
        // libavcodec decodes the map too, at a fraction of libde265's time.
        Registry().useAvcodec();
        const auto read = [path = std::string(inputPath), &photo, hdrSource, tmapGainMap, xmpGainMap,
                           exif = ReadBoxExif(photo.file.get(), photo.meta, *photo.meta.primary)] {
            try {
                if (tmapGainMap)
                    return ReadTmapGainMapFromFile(path.c_str(), photo.meta, photo.layout, exif);
                if (xmpGainMap)
                    return ReadXmpGainMapFromFile(path.c_str(), photo.meta, photo.layout, exif, *xmpGainMap);
                return hdrSource ? ReadHdrGainMapFromFile(path.c_str(), *hdrSource, photo.layout, exif)
                                 : ReadAppleGainMapFromFile(path.c_str(), photo.meta, photo.layout, exif);
            } catch (...) {
                return std::optional<GainMap>();
            }
        };
        try {
            reading = std::async(std::launch::async, read);
        } catch (const std::system_error &) {
            // read when the picture is written then
        }
        withHdr.gainMap = [&reading, &gainMap, &gainMapTaken, read]() -> const GainMap * {
            if (!gainMapTaken) {
                gainMapTaken = true;
                gainMap = reading.valid() ? reading.get() : read();
            }
            return gainMap ? &*gainMap : nullptr;
        };
    }
    return WithReadError(ConvertOpenedHeic(inputPath, photo, withHdr, quality, keepExif), photo);
}

Outcome ConvertHeicThumbnail(const char *inputPath, const Destination &destination, int minSide, int quality)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, false, photo);
    if (!opened.done())
        return opened;
    if (!OpenPhotoWithLibheif(inputPath, photo) || !photo.handle)
        return WithReadError(Outcome::NotDecoded(), photo);
    const HandlePtr thumbnail = ThumbnailReaching(photo.handle.get(), minSide);
    if (!thumbnail)
        return Outcome::NotDecoded();
    const bool canRetry = AvcodecFor(photo);
    return WithReadError(
        ConvertThumbnail(photo.handle.get(), thumbnail.get(), photo.layout, canRetry, quality, false, destination),
        photo);
}

// The photo as libheif decodes it, written as a lossless PNG: grey stays grey, alpha is
// kept, more than 8 bits give 16.
Outcome ConvertHeicToPng(const char *inputPath, const Destination &destination, bool keepExif, bool pictures,
                         int imageIndex)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, pictures, photo);
    if (!opened.done())
        return opened;
    if (photo.picture != PictureKind::none)
        return imageIndex > 1
                   ? Outcome::NotDecoded()
                   : WithReadError(ConvertPictureToPng(photo.file.get(), photo.picture, destination, keepExif), photo);
    if (const std::optional<Outcome> other =
            ConvertOtherImage(inputPath, photo, imageIndex, destination, 90, keepExif, true))
        return *other;
    return WithReadError(ConvertOpenedHeicToPng(inputPath, photo, destination, keepExif), photo);
}

Outcome ConvertHeicDepth(const char *inputPath, const Destination &destination, int imageIndex)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, false, photo);
    if (!opened.done())
        return opened;
    if (imageIndex > 0 ? ChooseImage(inputPath, photo, imageIndex) == Chosen::missing
                       : !OpenPhotoWithLibheif(inputPath, photo) || !photo.handle)
        return WithReadError(Outcome::NotDecoded(), photo);
    heif_image_handle *image = photo.handle.get();
    heif_item_id depthId = 0;
    if (heif_image_handle_get_list_of_depth_image_IDs(image, &depthId, 1) < 1)
        return Outcome::NotDecoded();
    heif_image_handle *raw = nullptr;
    if (heif_image_handle_get_depth_image_handle(image, depthId, &raw).code != heif_error_Ok || raw == nullptr)
        return Outcome::NotDecoded();
    const HandlePtr depth(raw);
    if (!WithinLimits(depth.get()))
        return Outcome::NotDecoded();
    // libheif turns the image by its own irot and imir but not its depth map: the map gets
    // the image's turn here, by those boxes or else by the image's EXIF Orientation.
    int orientation = ReadFacts(image, photo.layout).exifOrientation;
    if (photo.layout.primaryHasTransform && photo.meta.primary) {
        if (const auto item = photo.meta.items.find(*photo.meta.primary); item != photo.meta.items.end())
            orientation = TransformOrientation(photo.meta, item->second);
    }
    return WithReadError(WriteDepthPngWithLibheif(depth.get(), orientation, AvcodecFor(photo), destination), photo);
}

Outcome ListHeicImages(const char *inputPath, ImageList *list)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, true, photo);
    if (!opened.done())
        return opened;
    if (photo.picture != PictureKind::none) {
        *list = {1, 1, false};
        return Outcome::Done();
    }
    if (!OpenPhotoWithLibheif(inputPath, photo))
        return Outcome::NotDecoded();
    const std::vector<heif_item_id> ids = TopLevelImages(photo.context.get());
    heif_item_id primary = 0;
    if (ids.empty() || heif_context_get_primary_image_ID(photo.context.get(), &primary).code != heif_error_Ok)
        return WithReadError(Outcome::NotDecoded(), photo);
    const auto at = std::find(ids.begin(), ids.end(), primary);
    *list = {int(ids.size()), at == ids.end() ? 1 : int(at - ids.begin()) + 1,
             photo.handle && heif_image_handle_has_depth_image(photo.handle.get()) != 0};
    return Outcome::Done();
}

Outcome ConvertHeicPreview(const char *inputPath, const Destination &destination, bool keepExif)
{
    OpenedPhoto photo;
    const Outcome opened = OpenPhotoBoxes(inputPath, false, photo);
    if (!opened.done())
        return opened;
    if (const DirectOutcome direct = ThumbnailWithoutLibheif(photo, keepExif, destination))
        return *direct;
    if (destination.maxSide > 0 && OpenPhotoWithLibheif(inputPath, photo) && photo.handle
        && WithinLimits(photo.handle.get())) {
        // A thumbnail item is small: libavcodec is not loaded for it.
        heif_item_id id = 0;
        if (const HandlePtr thumbnail = ThumbnailReaching(photo.handle.get(), destination.maxSide, &id)) {
            const auto item = photo.meta.items.find(id);
            const std::optional<HevcSampleFormat> samples =
                item == photo.meta.items.end() ? std::nullopt
                                               : HevcSampleFormatOf(photo.meta.property(item->second, "hvcC"));
            const Outcome outcome =
                ConvertThumbnail(photo.handle.get(), thumbnail.get(), photo.layout, Registry().avcodecRegistered(), 90,
                                 keepExif, destination, samples ? samples->chromaFormat : 0);
            if (outcome.done())
                return outcome;
        }
    }
    return WithReadError(ConvertOpenedHeic(inputPath, photo, destination, 90, keepExif), photo);
}

} // namespace corvex
