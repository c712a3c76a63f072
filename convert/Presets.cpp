/*
 * Holds the one table of preset values and maps presets to and from settings and names.
 * PresetSettings is that table. ApplyPreset writes a preset's values into existing settings, and
 * PresetMatching compares settings against each row. Both consult the same format tests, so
 * quality, largest size and page size are set or compared only where the preset's format uses
 * them. After ApplyPreset, the settings agree with that preset in every value PresetMatching
 * compares.
 */
#include "convert/Presets.h"

namespace {

// Sizes are 1024-based: 2 * kMegabyte is 2097152 bytes.
constexpr qint64 kMegabyte = 1024 * 1024;

// Which settings mean something for an output of this format.
bool HasQuality(OutputFormat format)
{
    // Only PNG has no quality, so a PNG preset's quality is neither applied nor compared.
    return format != OutputFormat::Png;
}

bool HasSizeLimit(OutputFormat format)
{
    // Only these three formats take a largest file size; a PDF or PNG preset leaves maxBytes as it
    // was.
    return format == OutputFormat::Jpeg || format == OutputFormat::Webp || format == OutputFormat::Avif;
}

} // namespace

ConvertSettings PresetSettings(Preset preset)
{
    // Starts from ConvertSettings' defaults, so fields a case does not set, such as Best's
    // maxSide, are the defaults.
    ConvertSettings settings;
    switch (preset) {
    case Preset::Share:
        settings.format = OutputFormat::Jpeg;
        settings.quality = 85;
        settings.maxSide = 2048;
        settings.maxBytes = 2 * kMegabyte;
        settings.removeLocation = true;
        settings.toSrgb = true;
        break;
    case Preset::Best:
        settings.format = OutputFormat::Jpeg;
        settings.quality = 95;
        break;
    case Preset::Lossless:
        settings.format = OutputFormat::Png;
        break;
    case Preset::Smallest:
        // Measured on three photos: 15 to 52 % of JPEG 85's size, 1.3 to 2.6 dB PSNR below
        // it; at 50 the loss grows to 3.5 to 4.5 dB (README, "Presets").
        settings.format = OutputFormat::Avif;
        settings.quality = 60;
        break;
    case Preset::Print:
        settings.format = OutputFormat::OnePdf;
        settings.quality = 90;
        settings.pageSize = PageSize::A4;
        break;
    case Preset::Custom:
        // Custom gives bare defaults. Neither ApplyPreset nor PresetMatching uses this row.
        break;
    }
    return settings;
}

void ApplyPreset(Preset preset, ConvertSettings &settings)
{
    if (preset == Preset::Custom)
        return;
    // keepExif, removeLocation, toSrgb and maxSide are copied for every format; only the three
    // format-dependent values are guarded.
    const ConvertSettings values = PresetSettings(preset);
    settings.format = values.format;
    // Lossless sets PNG and keeps the previous quality, so a later switch to Custom still shows
    // it.
    if (HasQuality(values.format))
        settings.quality = values.quality;
    settings.keepExif = values.keepExif;
    settings.removeLocation = values.removeLocation;
    settings.toSrgb = values.toSrgb;
    settings.maxSide = values.maxSide;
    if (HasSizeLimit(values.format))
        settings.maxBytes = values.maxBytes;
    if (IsPdf(values.format))
        settings.pageSize = values.pageSize;
}

Preset PresetMatching(const ConvertSettings &settings)
{
    // The first matching preset in kPresets order wins; settings that match none fall through to
    // Custom.
    for (const Preset preset : kPresets) {
        const ConvertSettings values = PresetSettings(preset);
        if (settings.format != values.format)
            continue;
        // With PNG, any quality matches, so PNG settings at quality 40 still count as Lossless
        // when the other values agree.
        if (HasQuality(values.format) && settings.quality != values.quality)
            continue;
        if (settings.keepExif != values.keepExif || settings.removeLocation != values.removeLocation
            || settings.toSrgb != values.toSrgb || settings.maxSide != values.maxSide)
            continue;
        if (HasSizeLimit(values.format) && settings.maxBytes != values.maxBytes)
            continue;
        if (IsPdf(values.format) && settings.pageSize != values.pageSize)
            continue;
        return preset;
    }
    return Preset::Custom;
}

QString PresetName(Preset preset)
{
    switch (preset) {
    case Preset::Share:
        return QStringLiteral("share");
    case Preset::Best:
        return QStringLiteral("best");
    case Preset::Lossless:
        return QStringLiteral("lossless");
    case Preset::Smallest:
        return QStringLiteral("smallest");
    case Preset::Print:
        return QStringLiteral("print");
    case Preset::Custom:
        break;
    }
    return QStringLiteral("custom");
}

std::optional<Preset> PresetNamed(const QString &name)
{
    // Custom is listed here, unlike kPresets, so "custom" is a name that is recognised. The
    // comparison is exact and case-sensitive.
    for (const Preset preset :
         {Preset::Share, Preset::Best, Preset::Lossless, Preset::Smallest, Preset::Print, Preset::Custom}) {
        if (name == PresetName(preset))
            return preset;
    }
    // An unknown name gives no preset.
    return std::nullopt;
}
