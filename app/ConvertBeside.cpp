/*
 * Converts the named photos, and the photos in named folders, to JPEGs beside them without the
 * main window. PlanBeside builds a deduplicated plan and drops photos whose output is already
 * current. RunConvertBeside points theOption at a fresh context for the whole run and shows the
 * plan in the progress window. It shows the finish dialog only on failures, then clears theOption
 * before destroying the context.
 */
#include "app/ConvertBeside.h"

#include "app/Option.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_convert_beside.h"
#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "convert/OutputPlan.h"
#include "convert/PhotoFolders.h"

#include <QFileInfo>
#include <QSet>

#include <memory>

BesidePlan PlanBeside(const QStringList &arguments, const ConvertSettings &saved)
{
    BesidePlan beside;
    beside.plan.settings = saved;
    // Format, output folder and tree are overridden whatever was saved, so every output lands
    // beside its photo.
    beside.plan.settings.format = OutputFormat::Jpeg;
    beside.plan.settings.outputDir.clear();
    beside.plan.settings.keepFolderTree = false;
    QList<QByteArray> photos;
    QSet<QByteArray> listed;
    // Only a photo's first occurrence is kept, so one named twice, or named and also in a named
    // folder, converts once.
    const auto add = [&](const QByteArray &photo) {
        if (!listed.contains(photo)) {
            listed.insert(photo);
            photos << photo;
        }
    };
    for (const QString &argument : arguments) {
        const QByteArray path = PathBytes(QFileInfo(argument).absoluteFilePath());
        if (QFileInfo(argument).isDir()) {
            for (const QByteArray &photo : PhotosInFolder(path, false))
                add(photo);
        } else if (IsPhotoName(path)) {
            add(path);
        }
    }
    const QList<QByteArray> outputs = PlanOutputs(photos, beside.plan.settings);
    // Outputs are index-aligned with photos; a skipped photo drops both entries, keeping the
    // plan's two lists paired.
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (OutputIsCurrent(photos[i], outputs[i])) {
            ++beside.skipped;
            continue;
        }
        beside.plan.photos << photos[i];
        beside.plan.outputs << outputs[i];
    }
    return beside;
}

int RunConvertBeside(const ShowMessageFunction &showMessage, const QStringList &arguments)
{
    std::unique_ptr<Option> option = MakeContext(showMessage);
    if (!option)
        return 1;
    theOption = option.get();
    const BesidePlan beside = PlanBeside(arguments, theOption->BatchSettings());
    BatchTotals totals;
    {
        TForm_convert_beside progress(nullptr, beside.plan, beside.skipped);
        progress.exec();
        totals = progress.Totals();
    }
    if (!totals.failures.isEmpty()) {
        // Counts only planned photos; skipped ones are excluded.
        theOption->totalCount = int(beside.plan.photos.size());
        theOption->succeededCount = totals.converted;
        theOption->failedCount = totals.failed;
        theOption->failedPhotos = totals.failures;
        theOption->scaledPhotos = totals.scaledToFit;
        theOption->notConvertedCount = totals.notConverted;
        TForm_batch_convert_progress_finish finish(nullptr);
        finish.SetFolderToOpen(PathText(FolderOf(totals.failures.first().photo)));
        finish.exec();
    }
    // Cleared before the reset so nothing reads a destroyed context.
    theOption = nullptr;
    option.reset();
    return totals.failures.isEmpty() ? 0 : 1;
}
