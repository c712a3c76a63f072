/*
 * Builds an 8-bit gain map for a PQ or HLG HEIF photo from libheif's 16-bit RGB decode of that
 * photo. HdrSourceOfPhoto decides whether the photo qualifies, and its HdrSource drives the tone
 * mapper used here. The mapper's peak is measured on every fourth row and fixed before any gain is
 * read. Each pixel's log2 gain is then averaged over 2x2 blocks and scaled to 0..255 against
 * maxLog2, and the map is turned last by the EXIF quarter turns.
 */
#include "corvex/decode/HdrGainMap.h"

#include "corvex/container/PhotoMetadata.h"
#include "corvex/decode/DecodeLimits.h"
#include "corvex/decode/LibheifPath.h"
#include "corvex/picture/RowAdapters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvex {

std::optional<HdrSource> HdrSourceOfPhoto(const HeifMeta &meta)
{
    const HeifItem *primary = SoundPrimary(meta);
    if (primary == nullptr)
        return std::nullopt;
    const HeifColour colour = ReadPhotoColour(meta, *primary);
    // SDR transfers give no source, so only photos that need tone mapping get an HDR source.
    if (!colour.nclx || !NeedsToneMapping(colour.nclx->transfer))
        return std::nullopt;
    // Without a libheif table for this nclx, zeros with only the transfer kept still let
    // HdrSourceOf see PQ or HLG.
    const NclxColour described =
        NclxColourFor(*colour.nclx).value_or(NclxColour{0, 0, 0, 0, 0, 0, 0, 0, colour.nclx->transfer});
    return HdrSourceOf(described);
}

std::optional<GainMap> ReadHdrGainMapFromFile(const char *path, const HdrSource &source, const HeifLayout &layout,
                                              const ExifBlock &exif)
{
    // EXIF turns count only when the boxes were parsed and the primary item has no transform of
    // its own; a negative count gives no map.
    const int exifTurns = layout.parsed && !layout.primaryHasTransform ? QuarterTurnsFor(exif.orientation) : 0;
    if (exifTurns < 0)
        return std::nullopt;
    const std::optional<LibheifPrimary> opened = OpenPrimaryWithLibheif(path, DecodingThreads());
    if (!opened)
        return std::nullopt;
    heif_image_handle *const primary = opened->primary.get();
    if (!WithinLimits(primary) || heif_image_handle_has_alpha_channel(primary) != 0)
        return std::nullopt;
    ImagePtr image;
    if (DecodeWithLibheif(primary, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, false, &image).code
        != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    // The mapper takes codes of 9 to 16 bits, so an 8-bit decode gives no map.
    if (plane == nullptr || width <= 0 || height <= 0 || bits <= 8 || bits > 16)
        return std::nullopt;

    // Measured as the photo's own mapper is: every fourth row.
    ToneMapper mapper(source, bits);
    for (int y = 0; y < height; y += 4)
        mapper.measure(plane + ptrdiff_t(y) * stride, width, 3);
    // The peak is fixed here, before any hdrGainOfCodes call below reads it.
    mapper.setPeak(mapper.peak());

    GainMap map;
    // Rounded up, so an odd edge gets its own map column or row: width 5 gives 3 columns, the last
    // averaging one photo column.
    map.width = (width + 1) / 2;
    map.height = (height + 1) / 2;
    map.params.maxLog2 = std::log2(kHdrPeakNits / kReferenceWhiteNits);
    map.params.capacityMaxLog2 = map.params.maxLog2;
    map.samples.resize(size_t(map.width) * size_t(map.height));
    std::vector<double> sums(size_t(map.width));
    std::vector<int> counts(size_t(map.width));
    std::vector<uint16_t> row(size_t(width) * 3);
    // Two photo rows add into the same sums. Even rows reset them, and odd rows or the last row
    // write the map row, so an odd height's last map row comes from one photo row.
    for (int y = 0; y < height; ++y) {
        if (y % 2 == 0) {
            std::fill(sums.begin(), sums.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0);
        }
        std::memcpy(row.data(), plane + ptrdiff_t(y) * stride, row.size() * 2); // little-endian, as the host
        for (int x = 0; x < width; ++x) {
            const uint16_t *pixel = &row[size_t(x) * 3];
            sums[size_t(x / 2)] += std::log2(mapper.hdrGainOfCodes(pixel[0], pixel[1], pixel[2]));
            ++counts[size_t(x / 2)];
        }
        if (y % 2 == 1 || y == height - 1) {
            uint8_t *out = map.samples.data() + size_t(y / 2) * size_t(map.width);
            for (int x = 0; x < map.width; ++x) {
                // A mean log2 gain of half maxLog2 gives lround(127.5) = 128. Gains below 1 have
                // negative log2 and clamp to 0.
                const double share = sums[size_t(x)] / counts[size_t(x)] / map.params.maxLog2;
                out[x] = uint8_t(std::lround(std::clamp(share, 0.0, 1.0) * 255.0));
            }
        }
    }
    return TurnedGainMap(std::move(map), exifTurns);
}

} // namespace corvex
