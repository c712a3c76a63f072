#pragma once

#include "app/Entry.h"
#include "convert/BatchRun.h"

#include <QStringList>

// The photos of a conversion beside them: those named and those directly inside the folders
// named, each to a JPEG beside it with the saved settings' quality, EXIF choice and longest
// side. Photos whose JPEG is there already and not older than the photo (outputs carry their
// photo's time) are left out and counted.
struct BesidePlan
{
    BatchPlan plan;
    int skipped = 0;
};
BesidePlan PlanBeside(const QStringList &arguments, const ConvertSettings &saved);

// pixvane --convert-beside FILES...: converts them without the main window, in the small
// progress window, and shows the finish dialog only when some failed. 0 when none failed, 1
// otherwise. Needs a QApplication.
int RunConvertBeside(const ShowMessageFunction &showMessage, const QStringList &arguments);
