#pragma once

#include <QString>
#include <QStringList>

#include <variant>

#include "convert/ConvertSettings.h"
#include "convert/OutputFormat.h"

// What pixvane-convert was asked to do. Names are as the system gave them (see PathText).

struct ConvertRequest
{
    OutputFormat format = OutputFormat::Jpeg;
    int quality = 90;
    bool keepExif = true;
    bool removeLocation = false;
    bool toSrgb = false;
    bool allImages = false; // every top-level image of a file, not its primary alone
    bool depthMap = false; // each photo's depth map as "name-depth.png" as well
    bool keepHdr = true;
    PageSize pageSize = PageSize::Photo;
    QString pdfName; // empty: the one PDF is named after its first photo
    int maxSide = 0; // 0: every photo at its own size
    LiveMode live = LiveMode::PhotoOnly;
    qint64 maxBytes = 0; // 0: no largest file size
    QString outputDir; // empty: each output goes beside its photo
    int jobs = 1;
    bool recursive = false;
    bool flat = false; // with recursive and an output folder: no sub-folders under it
    QString watch; // set: this folder is watched instead of converting the paths
    QStringList paths;
};

struct ShowHelp
{};
struct ShowVersion
{};
struct UsageError
{
    QString message;
};

using ParsedCommandLine = std::variant<ConvertRequest, ShowHelp, ShowVersion, UsageError>;

// Reads the arguments (without the program name). defaultJobs is what -j is without -j.
ParsedCommandLine ParseCommandLine(const QStringList &arguments, int defaultJobs);

QString HelpText();

constexpr int kMaxJobs = 256;
