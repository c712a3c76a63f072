#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

// A batch as it is converted: every photo with its output, planned before the first one
// starts (see PlanOutputs), and the settings they all share. Paths are in the 8-bit
// file-name encoding.
struct BatchPlan
{
    ConvertSettings settings;
    QList<QByteArray> photos;
    QList<QByteArray> outputs; // entry i belongs to photos[i]
    // Photos listed under a name that has no form in the file-name encoding: they cannot
    // be opened and fail as such.
    QSet<qsizetype> unencodable;
};

struct BatchControl
{
    // Photos converted at once.
    int jobs = 1;
    // Asked before every photo and while waiting for one: once it says yes, no further
    // photo is started; those under way are finished and reported. Asked from several
    // threads, and looked at again every few milliseconds, so it may read a flag that a
    // signal handler sets.
    std::function<bool()> stopAsked;
    // While set, no further photo is started.
    const std::atomic<bool> *pause = nullptr;
    // Called on the converting thread just before photos[index] is converted.
    std::function<void(qsizetype index)> beforePhoto;
};

struct BatchTotals
{
    int converted = 0;
    int failed = 0;
    // Photos a stop kept from starting.
    int notConverted = 0;
    // Every photo that did not convert, with why; the one PDF's photos too when it could
    // not be written.
    QList<FailedPhoto> failures;
    // Every photo made smaller to fit the largest file size.
    QList<ScaledPhoto> scaledToFit;
};

// Told about every photo once, in batch order, on the thread that called RunBatch; and
// about a failure that is not one photo's (the one PDF could not be saved).
struct BatchReport
{
    std::function<void(qsizetype index, const PhotoOutcome &outcome)> photoDone;
    std::function<void(const QString &message)> runFailure;
};

// Converts plan.photos[i] into plan.outputs[i] on control.jobs threads at once, each photo
// through the conversion core. The one PDF of all photos is put together on the calling
// thread, page after page in batch order (the next photos are decoded meanwhile), named
// after the first photo, and written at the end, also after a stop with the pages
// it has by then; when it cannot be written its photos count as failed after all. Apart
// from the one PDF, no two photos share an output path.
BatchTotals RunBatch(const BatchPlan &plan, const BatchControl &control, const BatchReport &report);
