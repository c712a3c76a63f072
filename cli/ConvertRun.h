#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

struct RunSettings
{
    ConvertSettings convert;
    int jobs = 1;
    // When it turns true no further photo is started; those under way are finished.
    const std::atomic<bool> *stop = nullptr;
};

struct RunTotals
{
    int converted = 0;
    int failed = 0;
    // Photos a stop kept from starting.
    int notConverted = 0;
    // Every photo that did not convert, with why; the one PDF's photos too when it could
    // not be written.
    QList<FailedPhoto> failures;
};

// Told about every photo once, in batch order, on the thread that called ConvertPhotos;
// and about a failure that is not one photo's (the one PDF could not be saved).
struct RunReport
{
    std::function<void(qsizetype index, const PhotoOutcome &outcome)> photoDone;
    std::function<void(const QString &message)> runFailure;
};

// Converts photos[i] into outputs[i] (see PlanOutputs) on settings.jobs threads at once,
// each photo through the conversion core; the one PDF is put together on the calling
// thread, page after page in batch order, and written at the end, also after a stop with
// the pages it has by then. Apart from the one PDF, no two photos share an output path.
RunTotals ConvertPhotos(const QList<QByteArray> &photos, const QList<QByteArray> &outputs, const RunSettings &settings,
                        const RunReport &report);
