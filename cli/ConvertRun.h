#pragma once

#include "cli/CommandLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

struct PhotoResult
{
    bool converted = false;
    QString reason; // why it failed
};

struct RunSettings
{
    OutputFormat format = OutputFormat::Jpeg;
    int quality = 90;
    bool keepExif = true;
    int jobs = 1;
    // When it turns true no further photo is started; those under way are finished.
    const std::atomic<bool> *stop = nullptr;
};

struct RunTotals
{
    int converted = 0;
    int failed = 0;
    // Photos a stop left unconverted: not started, or pages of a one PDF then not written.
    int notConverted = 0;
};

// Told about every photo once, in batch order, on the thread that called ConvertPhotos;
// and about a failure that is not one photo's (the one PDF could not be saved).
struct RunReport
{
    std::function<void(qsizetype index, const PhotoResult &result)> photoDone;
    std::function<void(const QString &message)> runFailure;
};

// Converts photos[i] into outputs[i] (see PlanOutputs) on settings.jobs threads at once.
// Each thread has a decoder context of its own, because the decoder library keeps the
// EXIF choice per handle; the one PDF is put together on the calling thread, page after
// page in batch order. Apart from the one PDF, no two photos share an output path.
RunTotals ConvertPhotos(const QList<QByteArray> &photos, const QList<QByteArray> &outputs, const RunSettings &settings,
                        const RunReport &report);
