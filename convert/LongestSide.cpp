/*
 * Adapts the corvex size helpers to QSize and reads a HEIF photo's declared primary size from its
 * boxes without decoding. DeclaredLongerSide opens the file, finds the primary item's "ispe"
 * property, and returns the larger of its two sides.
 */
#include "convert/LongestSide.h"

#include "corvex/container/HeifBoxes.h"
#include "corvex/container/PixelSize.h"

#include <cstdio>
#include <memory>

QSize FitLongestSide(QSize size, int maxSide)
{
    const corvex::PixelSize fitted = corvex::FitLongestSide({size.width(), size.height()}, maxSide);
    return QSize(fitted.width, fitted.height);
}

std::optional<int> DeclaredLongerSide(const QByteArray &photo)
{
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(photo.constData(), "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
    const corvex::HeifItem *primary = corvex::SoundPrimary(meta);
    const corvex::HeifBox *ispe = primary ? meta.property(*primary, "ispe") : nullptr;
    // The payload holds 4 bytes of version and flags, then two 32-bit sides, so anything under 12
    // bytes cannot hold both.
    if (ispe == nullptr || ispe->size < 12)
        return std::nullopt;
    corvex::ByteReader reader(ispe->payload + 4, 8); // after version and flags
    const uint32_t width = reader.u32();
    const uint32_t height = reader.u32();
    if (reader.failed() || width == 0 || height == 0)
        return std::nullopt;
    // The result is clamped to int; for example, width 4032 and height 3024 give 4032.
    return int(std::min<uint32_t>(std::max(width, height), uint32_t(std::numeric_limits<int>::max())));
}

void SetExifPixelSize(std::vector<uint8_t> &tiff, QSize size)
{
    corvex::SetExifPixelSize(tiff, {size.width(), size.height()});
}
