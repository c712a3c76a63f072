#include "corvex/decode/LibheifPath.h"

#include "corvex/api/Handles.h"
#include "corvex/container/IccProfile.h"
#include "corvex/container/PhotoMetadata.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/picture/RowAdapters.h"
#include "corvex/picture/YccRgbRows.h"

#include <algorithm>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace corvex {

namespace {

ExifBlock ReadExif(heif_image_handle *handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > (64u << 20))
        return {};
    std::vector<uint8_t> data(size);
    if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
        return {};
    return ParseHeifExif(data.data(), data.size());
}

NclxPtr ReadNclx(heif_image_handle *handle)
{
    heif_color_profile_nclx *nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    // libheif hands out the profile it filled in part even when a value is out of range.
    NclxPtr profile(nclx);
    if (error.code != heif_error_Ok)
        return nullptr;
    return profile;
}

NclxColour NclxColourOf(const heif_color_profile_nclx &nclx)
{
    return NclxColour{nclx.color_primary_red_x,   nclx.color_primary_red_y,   nclx.color_primary_green_x,
                      nclx.color_primary_green_y, nclx.color_primary_blue_x,  nclx.color_primary_blue_y,
                      nclx.color_primary_white_x, nclx.color_primary_white_y, int(nclx.transfer_characteristics)};
}

// The profile from libheif's reading of the colour boxes, as ColourProfile makes it.
std::vector<uint8_t> HandleColourProfile(heif_image_handle *handle, const heif_color_profile_nclx *nclx)
{
    std::vector<uint8_t> raw;
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle);
    if (iccSize > 0 && iccSize < (16u << 20)) {
        raw.resize(iccSize);
        if (heif_image_handle_get_raw_color_profile(handle, raw.data()).code != heif_error_Ok)
            raw.clear();
    }
    if (nclx == nullptr)
        return ColourProfile(raw.data(), raw.size(), std::nullopt);
    return ColourProfile(raw.data(), raw.size(), NclxColourOf(*nclx));
}

bool MatrixIsJfif(const heif_image *image)
{
    heif_color_profile_nclx *raw = nullptr;
    const heif_error error = heif_image_get_nclx_color_profile(image, &raw);
    const NclxPtr nclx(raw); // freed on an error too, as in ReadNclx
    // libheif converts an image without nclx as BT.601 full range, JPEG's own YCbCr.
    if (error.code != heif_error_Ok)
        return true;
    const auto matrix = nclx->matrix_coefficients;
    return nclx->full_range_flag != 0
           && (matrix == heif_matrix_coefficients_ITU_R_BT_601_6
               || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G);
}

// The photo as interleaved RGB(A), 8 bits or (for deeper photos) 16-bit words; an HDR
// photo comes out tone-mapped, in the colours of facts.icc. Both writers take their RGB
// pixels from here.
heif_error DecodeRgb(heif_image_handle *handle, const PhotoFacts &facts, bool canRetry, ImagePtr *image)
{
    const heif_chroma chroma =
        facts.highBitDepth ? (facts.hasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                           : (facts.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_error error = DecodeWithLibheif(handle, heif_colorspace_RGB, chroma, canRetry, image);
    if (error.code != heif_error_Ok || !facts.hdr)
        return error;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image->get(), heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(image->get(), heif_channel_interleaved);
    const int width = heif_image_get_width(image->get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image->get(), heif_channel_interleaved);
    if (plane == nullptr || bits < 8 || bits > 16 || width <= 0 || height <= 0)
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "no plane"};
    ToneMapPlane(*facts.hdr, plane, stride, width, height, facts.hasAlpha ? 4 : 3, bits, facts.premultiplied,
                 DecodingThreads());
    return error;
}

// libheif's decode of the photo for a writer of grey or RGB(A) samples, kept while they
// are read.
struct GreyOrRgbPicture
{
    ImagePtr image;
    const uint8_t *plane = nullptr;
    int stride = 0, width = 0, height = 0, bits = 8;
    int channels = 3; // 1 grey, 3 RGB, 4 RGBA, interleaved
    // RGBA whose colour samples are all equal: a grey photo with alpha, grey it stays.
    bool greyWithAlpha = false;
};

// The one choice between grey and RGB, for JPEG and PNG alike. A grey photo stays grey
// unless its profile speaks RGB or it is HDR (tone-mapped as RGB). libheif 1.15 cannot give
// some 4:0:0 streams, nor any with alpha, as monochrome: those go through RGB(A), and a grey
// photo with alpha comes as RGBA with equal colour samples. Unset when libheif fails.
std::optional<GreyOrRgbPicture> DecodeGreyOrRgb(heif_image_handle *handle, const PhotoFacts &facts,
                                                const HeifLayout &layout, bool canRetry)
{
    GreyOrRgbPicture picture;
    const bool grey =
        !facts.hdr && layout.allHevcMonochrome && !facts.hasAlpha && !facts.iccIsRgb
        && DecodeWithLibheif(handle, heif_colorspace_monochrome, heif_chroma_monochrome, canRetry, &picture.image).code
               == heif_error_Ok;
    if (!grey) {
        picture.image.reset();
        if (DecodeRgb(handle, facts, canRetry, &picture.image).code != heif_error_Ok)
            return std::nullopt;
    }
    const heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
    picture.channels = grey ? 1 : facts.hasAlpha ? 4 : 3;
    picture.bits = heif_image_get_bits_per_pixel_range(picture.image.get(), channel);
    picture.width = heif_image_get_width(picture.image.get(), channel);
    picture.height = heif_image_get_height(picture.image.get(), channel);
    // Some cameras' thumbnail items code more rows than their item says (320 x 256 for
    // 320 x 212, without a crop box), which libheif 1.15 hands on: the item's size is kept.
    const int itemWidth = heif_image_handle_get_width(handle);
    const int itemHeight = heif_image_handle_get_height(handle);
    if (itemWidth > 0 && itemHeight > 0) {
        picture.width = std::min(picture.width, itemWidth);
        picture.height = std::min(picture.height, itemHeight);
    }
    picture.plane = heif_image_get_plane_readonly(picture.image.get(), channel, &picture.stride);
    if (picture.plane == nullptr || picture.bits < 8 || picture.bits > 16 || picture.width <= 0 || picture.height <= 0)
        return std::nullopt;
    picture.greyWithAlpha =
        !grey && layout.allHevcMonochrome && facts.hasAlpha && !facts.iccIsRgb
        && ColoursAreEqual(picture.plane, picture.stride, picture.width, picture.height, picture.bits > 8 ? 2 : 1);
    return picture;
}

// RGB rows of libheif's decode in the stream's own YCbCr (4:2:0 or 4:4:4, 8 to 16 bits),
// converted with libheif's own arithmetic by the image's nclx, or as BT.601 full range
// without one, each sample then to the nearest 8-bit value: libheif's RGB decode, without
// its RGB picture at the photo's depth. Unset for anything else.
std::optional<AnyLayoutRgbRows> RgbRowsOfYcc(heif_image_handle *handle, const heif_image *image, int &width,
                                             int &height)
{
    // Not 4:2:2, whose RGB libheif 1.15 makes its own way at colour edges.
    const heif_chroma chroma = heif_image_get_chroma_format(image);
    if (chroma != heif_chroma_420 && chroma != heif_chroma_444)
        return std::nullopt;
    YccPlanesOfAnyLayout planes{};
    planes.chromaShiftX = chroma == heif_chroma_444 ? 0 : 1;
    planes.chromaShiftY = planes.chromaShiftX;
    const int lumaWidth = heif_image_get_width(image, heif_channel_Y);
    const int lumaHeight = heif_image_get_height(image, heif_channel_Y);
    planes.bits = heif_image_get_bits_per_pixel_range(image, heif_channel_Y);
    if (lumaWidth <= 0 || lumaHeight <= 0 || planes.bits < 8 || planes.bits > 16)
        return std::nullopt;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane == 0 ? 0 : planes.chromaShiftX, shiftY = plane == 0 ? 0 : planes.chromaShiftY;
        if (heif_image_get_width(image, channels[plane]) != (lumaWidth + shiftX) >> shiftX
            || heif_image_get_height(image, channels[plane]) != (lumaHeight + shiftY) >> shiftY
            || heif_image_get_bits_per_pixel_range(image, channels[plane]) != planes.bits)
            return std::nullopt;
        int stride = 0;
        planes.planes[plane] = heif_image_get_plane_readonly(image, channels[plane], &stride);
        if (planes.planes[plane] == nullptr)
            return std::nullopt;
        planes.strides[plane] = stride;
    }
    int matrix = heif_matrix_coefficients_ITU_R_BT_601_6;
    bool fullRange = true;
    heif_color_profile_nclx *raw = nullptr;
    const heif_error error = heif_image_get_nclx_color_profile(image, &raw);
    const NclxPtr nclx(raw); // freed on an error too, as in ReadNclx
    if (error.code == heif_error_Ok && nclx) {
        matrix = nclx->matrix_coefficients;
        fullRange = nclx->full_range_flag != 0;
    }
    if (!RgbRowsTakeMatrix(matrix))
        return std::nullopt;
    // As for libheif's RGB: a thumbnail item coding more rows than it says keeps its own size.
    width = lumaWidth;
    height = lumaHeight;
    const int itemWidth = heif_image_handle_get_width(handle);
    const int itemHeight = heif_image_handle_get_height(handle);
    if (itemWidth > 0 && itemHeight > 0) {
        width = std::min(width, itemWidth);
        height = std::min(height, itemHeight);
    }
    return AnyLayoutRgbRows(planes, width, matrix, fullRange);
}

} // namespace

PhotoFacts ReadFacts(heif_image_handle *handle, const HeifLayout &layout)
{
    PhotoFacts facts;
    facts.exif = ReadExif(handle);
    // The container's irot/imir win whenever present; only a photo whose container says
    // nothing about turning is turned by its EXIF tag.
    facts.exifOrientation = layout.parsed && !layout.primaryHasTransform ? facts.exif.orientation : 1;
    facts.nclx = ReadNclx(handle);
    if (facts.nclx)
        facts.hdr = HdrSourceOf(NclxColourOf(*facts.nclx));
    facts.icc = facts.hdr ? ToneMappedProfile() : HandleColourProfile(handle, facts.nclx.get());
    facts.lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle);
    const int chromaBits = heif_image_handle_get_chroma_bits_per_pixel(handle);
    facts.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
    facts.premultiplied = facts.hasAlpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    facts.highBitDepth = facts.lumaBits > 8 || chromaBits > 8;
    facts.iccIsRgb = IccColourSpace(facts.icc) == 0x52474220; // 'RGB '
    facts.streamChroma = layout.allHevc420 ? 1 : layout.allHevc444 ? 3 : 0;
    return facts;
}

std::optional<LibheifPrimary> OpenPrimaryWithLibheif(const char *path, int decodingThreads)
{
    LibheifPrimary opened{ContextPtr(heif_context_alloc()), nullptr};
    if (!opened.context)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(opened.context.get(), kMaxSide);
    heif_context_set_max_decoding_threads(opened.context.get(), decodingThreads);
    heif_image_handle *rawPrimary = nullptr;
    if (heif_context_read_from_file(opened.context.get(), path, nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(opened.context.get(), &rawPrimary).code != heif_error_Ok)
        return std::nullopt;
    opened.primary.reset(rawPrimary);
    return opened;
}

heif_error DecodeWithLibheif(heif_image_handle *handle, heif_colorspace colourspace, heif_chroma chroma, bool canRetry,
                             ImagePtr *image)
{
    const OptionsPtr options(heif_decoding_options_alloc());
    if (!options)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "options"};
    const std::shared_lock decoders(HandleRegistry::DecoderListLock());
    heif_image *decoded = nullptr;
    heif_error error = heif_decode_image(handle, &decoded, colourspace, chroma, options.get());
    image->reset(decoded);
    if (error.code != heif_error_Ok && canRetry) {
        image->reset();
        decoded = nullptr;
        const Libde265Only fallback;
        error = heif_decode_image(handle, &decoded, colourspace, chroma, options.get());
        image->reset(decoded);
    }
    if (error.code == heif_error_Ok && !*image)
        error = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "no image"};
    return error;
}

bool WithinLimits(heif_image_handle *handle)
{
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    const int ispeWidth = heif_image_handle_get_ispe_width(handle);
    const int ispeHeight = heif_image_handle_get_ispe_height(handle);
    for (auto [w, h] : {std::pair{width, height}, std::pair{ispeWidth, ispeHeight}}) {
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || int64_t(w) * h > kMaxPixels)
            return false;
    }
    return true;
}

bool GainsFromAvcodec(heif_image_handle *handle)
{
    return int64_t(heif_image_handle_get_width(handle)) * heif_image_handle_get_height(handle) >= kAvcodecFromPixels;
}

Outcome WriteJpegWithLibheif(heif_image_handle *handle, PhotoFacts &facts, const HeifLayout &layout, bool canRetry,
                             int quality, bool keepExif, const Destination &destination)
{
    JpegJob job;
    ImagePtr image;
    Ycc420Planes planes{};
    // libheif's own 4:2:0 planes, handed on as they are: never for an HDR photo. 4:4:4
    // planes likewise, where they go into a JPEG of the photo's own size.
    const bool ycc444 =
        layout.allHevc444
        && TakesPlanes444(destination, heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
    const bool tryRawYcc = !facts.hdr && (layout.allHevc420 || ycc444) && !facts.hasAlpha && !facts.highBitDepth
                           && facts.exifOrientation == 1 && facts.lumaBits == 8;
    const heif_chroma chroma = ycc444 ? heif_chroma_444 : heif_chroma_420;
    if (tryRawYcc && DecodeWithLibheif(handle, heif_colorspace_YCbCr, chroma, canRetry, &image).code == heif_error_Ok
        && heif_image_get_chroma_format(image.get()) == chroma && MatrixIsJfif(image.get())) {
        const int w = heif_image_get_width(image.get(), heif_channel_Y);
        const int h = heif_image_get_height(image.get(), heif_channel_Y);
        const int chromaWidth = ycc444 ? w : (w + 1) / 2, chromaHeight = ycc444 ? h : (h + 1) / 2;
        const bool shapesMatch = w > 0 && h > 0 && heif_image_get_width(image.get(), heif_channel_Cb) == chromaWidth
                                 && heif_image_get_height(image.get(), heif_channel_Cb) == chromaHeight
                                 && heif_image_get_width(image.get(), heif_channel_Cr) == chromaWidth
                                 && heif_image_get_height(image.get(), heif_channel_Cr) == chromaHeight
                                 && heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y) == 8
                                 && heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Cb) == 8
                                 && (!ycc444 || TakesPlanes444(destination, w, h));
        if (shapesMatch) {
            planes.luma = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &planes.lumaStride);
            planes.blueDiff = heif_image_get_plane_readonly(image.get(), heif_channel_Cb, &planes.blueStride);
            planes.redDiff = heif_image_get_plane_readonly(image.get(), heif_channel_Cr, &planes.redStride);
            planes.chroma444 = ycc444;
            if (planes.luma != nullptr && planes.blueDiff != nullptr && planes.redDiff != nullptr) {
                job.width = w;
                job.height = h;
                job.rawPlanes = &planes;
            }
        }
    }

    // A preview whose planes do not go in as they are (deeper samples, 4:4:4, another matrix
    // or range): libheif's YCbCr as decoded, made RGB row by row as the scaler takes them.
    // The 8-bit decode above, when there was one, is already the stream's own. (libheif 1.15
    // gives 4:4:4 for a chroma left open, so the stream's own is asked for.)
    std::optional<AnyLayoutRgbRows> previewRows;
    const heif_chroma streamChroma = facts.streamChroma == 1   ? heif_chroma_420
                                     : facts.streamChroma == 3 ? heif_chroma_444
                                                               : heif_chroma_undefined;
    if (job.rawPlanes == nullptr && destination.preview && !facts.hdr && !facts.hasAlpha && facts.exifOrientation == 1
        && !layout.allHevcMonochrome && streamChroma != heif_chroma_undefined) {
        if (image && heif_image_get_chroma_format(image.get()) != streamChroma)
            image.reset();
        if (!image
            && DecodeWithLibheif(handle, heif_colorspace_YCbCr, streamChroma, canRetry, &image).code != heif_error_Ok)
            image.reset();
        int width = 0, height = 0;
        if (image)
            previewRows = RgbRowsOfYcc(handle, image.get(), width, height);
        if (previewRows) {
            job.width = width;
            job.height = height;
            job.components = 3;
            job.rows = &*previewRows;
        }
    }

    std::optional<GreyOrRgbPicture> picture;
    std::unique_ptr<InterleavedRows> rows;
    if (job.rawPlanes == nullptr && job.rows == nullptr) {
        image.reset();
        picture = DecodeGreyOrRgb(handle, facts, layout, canRetry);
        if (!picture)
            return Outcome::NotDecoded();
        rows = std::make_unique<InterleavedRows>(picture->plane, picture->stride, picture->width, picture->height,
                                                 picture->channels, picture->bits, facts.premultiplied,
                                                 facts.exifOrientation, picture->greyWithAlpha,
                                                 destination.format != LossyFormat::jpeg);
        job.width = rows->outputWidth();
        job.height = rows->outputHeight();
        job.components = rows->outputComponents();
        job.rows = rows.get();
    }
    return WriteJpeg(job, quality, layout.allHevc420, std::move(facts.icc), facts.exif, keepExif, destination);
}

namespace {

// The PNG of rows whose source is let go once every row is filled.
PngJob RowsJob(const PngRows &rows, std::function<void()> sourceDone)
{
    PngJob job;
    job.width = rows.width();
    job.height = rows.height();
    job.channels = rows.channels();
    job.bitDepth = rows.bitDepth();
    job.fillRow = [&rows](int y, uint8_t *out) { rows.fill(y, out); };
    job.sourceDone = std::move(sourceDone);
    return job;
}

} // namespace

Outcome WritePngWithLibheif(heif_image_handle *handle, PhotoFacts &facts, const HeifLayout &layout, bool canRetry,
                            bool keepExif, const Destination &destination)
{
    std::optional<GreyOrRgbPicture> picture = DecodeGreyOrRgb(handle, facts, layout, canRetry);
    if (!picture)
        return Outcome::NotDecoded();
    const ptrdiff_t sampleBytes = picture->bits > 8 ? 2 : 1;
    std::vector<SampleChannel> channels;
    const int count = picture->channels;
    for (int c = 0; c < count; ++c) {
        if (!picture->greyWithAlpha || c == 0 || c == 3)
            channels.push_back({picture->plane + c * sampleBytes, picture->stride, count * sampleBytes});
    }
    const PngRows rows(std::move(channels), facts.hasAlpha, picture->width, picture->height, picture->bits,
                       facts.premultiplied, facts.exifOrientation);
    return WritePng(RowsJob(rows, [&picture] { picture.reset(); }), std::move(facts.icc), facts.exif, keepExif,
                    destination);
}

Outcome WriteDepthPngWithLibheif(heif_image_handle *depth, int exifOrientation, bool canRetry,
                                 const Destination &destination)
{
    ImagePtr image;
    if (DecodeWithLibheif(depth, heif_colorspace_monochrome, heif_chroma_monochrome, canRetry, &image).code
        != heif_error_Ok)
        return Outcome::NotDecoded();
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y);
    const int width = std::min(heif_image_get_width(image.get(), heif_channel_Y), heif_image_handle_get_width(depth));
    const int height =
        std::min(heif_image_get_height(image.get(), heif_channel_Y), heif_image_handle_get_height(depth));
    if (plane == nullptr || bits < 8 || bits > 16 || width <= 0 || height <= 0)
        return Outcome::NotDecoded();
    const PngRows rows({{plane, stride, bits > 8 ? 2 : 1}}, false, width, height, bits, false, exifOrientation);
    return WritePng(RowsJob(rows, [&image] { image.reset(); }), {}, ExifBlock{}, false, destination);
}

} // namespace corvex
