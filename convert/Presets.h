#pragma once

#include "convert/ConvertSettings.h"

#include <QString>

#include <optional>

// One choice for the common cases. A preset stands for the values of the settings that
// apply to its format; the preset shown is always the one those values match.
enum class Preset { Share, Best, Lossless, Smallest, Print, Custom };

// The presets in the order they are offered; Custom, matching no table row, is last.
inline constexpr Preset kPresets[] = {Preset::Share, Preset::Best, Preset::Lossless, Preset::Smallest, Preset::Print};

// The settings a preset governs: everything but where the outputs go.
ConvertSettings PresetSettings(Preset preset);

// Sets the settings the preset governs and that apply to its format; the rest stay.
void ApplyPreset(Preset preset, ConvertSettings &settings);

// The first preset the settings match in every value that applies to its format, or Custom.
Preset PresetMatching(const ConvertSettings &settings);

// "share", "best", "lossless", "smallest", "print" or "custom": the command line's and the
// settings file's name.
QString PresetName(Preset preset);
std::optional<Preset> PresetNamed(const QString &name);
