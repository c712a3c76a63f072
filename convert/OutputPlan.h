#pragma once

#include "convert/ConvertSettings.h"
#include "convert/OutputNames.h"

#include <QByteArray>
#include <QList>

#include <map>

// Where every photo of a batch goes, handed out in batch order, so the names never depend
// on which photo finishes first. Photos called alike get "name.ext", "name (2).ext", ... (see
// OutputNames); with one PDF for all photos every photo names that one document, called
// as the settings ask or else after the first photo. Without an output folder each output goes beside its photo (the
// one PDF beside the first), names given out per folder. All paths in the 8-bit file-name
// encoding. No output is given the name of a photo of the batch in the same folder (an
// AVIF converted to AVIF beside itself gets "name (2).avif"): the photos the plan has
// been told of (PlanOutputs tells it of the whole batch first).
class OutputPlan
{
public:
    explicit OutputPlan(const ConvertSettings &settings);

    // The next photo's output path. addedFrom: the folder the photo was added from, for
    // keeping the folder tree; empty for a photo added by itself.
    QByteArray Next(const QByteArray &photo, const QByteArray &addedFrom = {});
    // As Next, for a Live Photo whose video goes beside its output under the output's stem
    // with the video's own extension; its path goes to *videoOutput, which is the video
    // itself when the output goes into the video's own folder under its stem.
    QByteArray Next(const QByteArray &photo, const QByteArray &addedFrom, const QByteArray &video,
                    QByteArray *videoOutput);
    // One more file of the photo's, beside where its output goes (for one PDF of all photos:
    // its output folder, or its own): its name with suffix after the stem ("-2", "-depth"),
    // with extension when given (".png"), else the format's. The " (2)" rule applies as for
    // every output.
    QByteArray NextExtra(const QByteArray &photo, const QByteArray &addedFrom, const QByteArray &suffix,
                         const QByteArray &extension = {});
    // A photo of the batch, whose name no output in its folder may take.
    void KeepSource(const QByteArray &photo);

private:
    OutputNames &NamesIn(const QByteArray &folder);
    QByteArray FolderFor(const QByteArray &photo, const QByteArray &addedFrom) const;

    ConvertSettings m_settings;
    std::map<QByteArray, OutputNames> m_namesIn; // by folder
    std::map<QByteArray, QByteArrayList> m_sourcesIn; // by folder: file names of photos
    QByteArray m_onePdf;
};

// The name asked for the one PDF made into a file name without its ".pdf": each path
// separator (and NUL) becomes "_", blanks at either end go; empty when nothing usable is
// left ("", ".", ".."), and the PDF is then named after its first photo.
QByteArray OnePdfStem(const QByteArray &asked);

// The output paths of a whole batch; entry i belongs to photo i, added from addedFrom[i]
// when given.
QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, const ConvertSettings &settings,
                              const QList<QByteArray> &addedFrom = {});

// The same with Live Photos: videos[i], when not empty, is photo i's video, which no output
// may replace; with a video kept beside its output, videoOutputs (when given) gets where it
// goes, entry i for photo i (empty when there is no video to keep).
QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, const ConvertSettings &settings,
                              const QList<QByteArray> &addedFrom, const QList<QByteArray> &videos,
                              QList<QByteArray> *videoOutputs);

// What one photo gives besides its output, as planned: how many of its images are
// converted, and whether it has a depth map to write.
struct PhotoExtras
{
    int images = 1;
    bool depth = false;
};

// The paths of a whole batch like PlanOutputs, and of the files it gives besides: with
// allImages, a photo of several images (extras[i].images above 1) gets "name-1.ext",
// "name-2.ext", ... in imageOutputs[i] (outputs[i] is the first) unless its images go to
// PDF pages; with depthMap, a photo with a depth map gets "name-depth.png" in
// depthOutputs[i]. All names are handed out photo by photo in batch order.
struct PlannedOutputs
{
    QList<QByteArray> outputs;
    QList<QByteArrayList> imageOutputs;
    QList<QByteArray> depthOutputs;
    // Where each photo's Live Photo video (videos[i]) is kept beside its output; empty: not kept.
    QList<QByteArray> videoOutputs;
};
PlannedOutputs PlanOutputsWithExtras(const QList<QByteArray> &photos, const ConvertSettings &settings,
                                     const QList<PhotoExtras> &extras, const QList<QByteArray> &addedFrom = {},
                                     const QList<QByteArray> &videos = {});
