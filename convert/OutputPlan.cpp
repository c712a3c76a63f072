/*
 * Hands out output paths for a batch photo by photo. FolderFor picks each output's folder, and
 * NamesIn keeps one OutputNames per folder key so names stay distinct within that folder.
 * KeepSource records batch files whose names no output may take, and it works whichever of it and
 * NamesIn runs first for a folder. With one PDF, the first Next fixes m_onePdf and every later
 * call returns it. PlanOutputs wraps PlanOutputsWithExtras, which adds extra image and depth-map
 * names in batch order.
 */
#include "convert/OutputPlan.h"

#include "convert/FileNames.h"
#include "convert/LivePhotos.h"

namespace {

// One folder reached by two spellings (a link, "..") gives out its names once.
QByteArray FolderKey(const QByteArray &folder)
{
    // The path the system resolves is the key. When RealPath gives nothing, trailing slashes are
    // dropped instead, keeping a lone "/": "out//" becomes "out".
    if (QByteArray resolved = RealPath(folder); !resolved.isEmpty())
        return resolved;
    QByteArray key = folder;
    while (key.size() > 1 && key.endsWith('/'))
        key.chop(1);
    return key;
}

} // namespace

OutputPlan::OutputPlan(const ConvertSettings &settings) : m_settings(settings) {}

QByteArray OutputPlan::FolderFor(const QByteArray &photo, const QByteArray &addedFrom) const
{
    const bool onePdf = m_settings.format == OutputFormat::OnePdf;
    // Without an output folder the output goes beside its photo.
    QByteArray folder = m_settings.outputDir.isEmpty() ? FolderOf(photo) : m_settings.outputDir;
    // The tree is kept only inside a chosen output folder and never for one PDF. Adding the "/"
    // stops "/ab" from matching "/a". For example, addedFrom "/a", photo "/a/b/c.heic" and
    // outputDir "/o" give "/o/b". A photo outside addedFrom goes straight into the output folder.
    if (m_settings.keepFolderTree && !onePdf && !m_settings.outputDir.isEmpty() && !addedFrom.isEmpty()) {
        const QByteArray base = addedFrom.endsWith('/') ? addedFrom : addedFrom + '/';
        const QByteArray photoFolder = FolderOf(photo);
        if (photoFolder.startsWith(base))
            folder = JoinPath(folder, photoFolder.mid(base.size()));
    }
    return folder;
}

QByteArray OutputPlan::Next(const QByteArray &photo, const QByteArray &addedFrom)
{
    return Next(photo, addedFrom, {}, nullptr);
}

QByteArray OutputPlan::Next(const QByteArray &photo, const QByteArray &addedFrom, const QByteArray &video,
                            QByteArray *videoOutput)
{
    const bool onePdf = m_settings.format == OutputFormat::OnePdf;
    // Every photo after the first names the one document already planned.
    if (onePdf && !m_onePdf.isEmpty())
        return m_onePdf;
    const QByteArray folder = FolderFor(photo, addedFrom);
    // An empty stem (none asked, or nothing usable) names the PDF after the first photo.
    const QByteArray stem = onePdf ? OnePdfStem(m_settings.onePdfName) : QByteArray();
    if (videoOutput && !video.isEmpty() && !onePdf) {
        // The output may take the video's own file name only when it lands in the video's own
        // folder.
        const bool videoFolder = FolderKey(folder) == FolderKey(FolderOf(video));
        const QByteArray own = videoFolder ? FileNameOf(video) : QByteArray();
        // The video's extension is what lies past WithExtension's extension-less name: "clip.mov"
        // gives ".mov".
        const QByteArray videoExtension = FileNameOf(video).mid(WithExtension(video, "").size());
        const QByteArray output = NamesIn(folder).Next(photo, videoExtension, own, videoOutput);
        // The video planned under its own name in its own folder stays where it is, so
        // *videoOutput is its existing path.
        if (!own.isEmpty() && FileNameOf(*videoOutput) == own)
            *videoOutput = video;
        return output;
    }
    // For one PDF the name is stem.pdf in the folder FolderFor chose for the first photo.
    const QByteArray output = NamesIn(folder).Next(stem.isEmpty() ? photo : stem + ".pdf");
    if (onePdf)
        m_onePdf = output;
    return output;
}

QByteArray OutputPlan::NextExtra(const QByteArray &photo, const QByteArray &addedFrom, const QByteArray &suffix,
                                 const QByteArray &extension)
{
    // The stem with its suffix, given a stand-in extension for the names to take off.
    return NamesIn(FolderFor(photo, addedFrom)).Next(WithExtension(photo, suffix + ".x"), extension);
}

OutputNames &OutputPlan::NamesIn(const QByteArray &folder)
{
    const QByteArray key = FolderKey(folder);
    // try_emplace builds an OutputNames only for a new key. A new one takes in the source names
    // already kept for its folder.
    const auto [names, added] = m_namesIn.try_emplace(key, folder, ExtensionOf(m_settings.format));
    if (added) {
        if (const auto sources = m_sourcesIn.find(key); sources != m_sourcesIn.end())
            for (const QByteArray &fileName : sources->second)
                names->second.Keep(fileName);
    }
    return names->second;
}

void OutputPlan::KeepSource(const QByteArray &photo)
{
    // Stored for any OutputNames made later for this folder, and passed at once to one that
    // already exists.
    const QByteArray key = FolderKey(FolderOf(photo));
    const QByteArray fileName = FileNameOf(photo);
    m_sourcesIn[key].append(fileName);
    if (const auto names = m_namesIn.find(key); names != m_namesIn.end())
        names->second.Keep(fileName);
}

QByteArray OnePdfStem(const QByteArray &asked)
{
    QByteArray stem = asked.trimmed();
    stem.replace('/', '_');
    stem.replace('\0', '_');
    // Case-insensitive: "Trip.PDF" becomes "Trip".
    if (stem.toLower().endsWith(".pdf"))
        stem.chop(4);
    // Trimmed again for blanks left before ".pdf", as in "Trip .pdf".
    stem = stem.trimmed();
    if (stem == "." || stem == "..")
        return {};
    return stem;
}

QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, const ConvertSettings &settings,
                              const QList<QByteArray> &addedFrom)
{
    return PlanOutputs(photos, settings, addedFrom, {}, nullptr);
}

QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, const ConvertSettings &settings,
                              const QList<QByteArray> &addedFrom, const QList<QByteArray> &videos,
                              QList<QByteArray> *videoOutputs)
{
    // Without extras, every photo counts as one image with no depth map.
    PlannedOutputs planned = PlanOutputsWithExtras(photos, settings, {}, addedFrom, videos);
    if (videoOutputs)
        *videoOutputs = std::move(planned.videoOutputs);
    return planned.outputs;
}

PlannedOutputs PlanOutputsWithExtras(const QList<QByteArray> &photos, const ConvertSettings &settings,
                                     const QList<PhotoExtras> &extras, const QList<QByteArray> &addedFrom,
                                     const QList<QByteArray> &videos)
{
    OutputPlan plan(settings);
    // A later photo's name is no earlier photo's output: converting that one would replace it.
    for (const QByteArray &photo : photos)
        plan.KeepSource(photo);
    // Videos are kept too, so no output replaces a Live Photo's video. Empty entries mean no
    // video.
    for (const QByteArray &video : videos)
        if (!video.isEmpty())
            plan.KeepSource(video);
    const bool keepVideos = VideoGoesBeside(settings);
    // For PDF formats the images become pages, so no separate image names are planned.
    const bool pages = settings.format == OutputFormat::OnePdf || settings.format == OutputFormat::PdfEach;
    PlannedOutputs planned;
    // Sized up front so Next can write into videoOutputs[index]. Entries stay empty where no video
    // is kept.
    planned.videoOutputs = QList<QByteArray>(photos.size());
    for (qsizetype index = 0; index < photos.size(); ++index) {
        const QByteArray &photo = photos[index];
        // value() gives a default entry past the end of a shorter list, so addedFrom, extras and
        // videos may be shorter than photos.
        const QByteArray from = addedFrom.value(index);
        const PhotoExtras extra = extras.value(index);
        const QByteArray video = videos.value(index);
        QByteArrayList images;
        // Three images give "name-1", "name-2" and "name-3" with the format's extension, and
        // outputs[index] is "name-1".
        if (settings.allImages && extra.images > 1 && !pages) {
            for (int image = 1; image <= extra.images; ++image)
                images << plan.NextExtra(photo, from, '-' + QByteArray::number(image));
            planned.outputs << images.first();
        } else if (keepVideos && !video.isEmpty()) {
            planned.outputs << plan.Next(photo, from, video, &planned.videoOutputs[index]);
        } else {
            planned.outputs << plan.Next(photo, from);
        }
        // An empty list for a photo without extra images keeps imageOutputs aligned with photos.
        planned.imageOutputs << images;
        // Depth names are taken after the photo's other names, still in batch order. The entry is
        // empty when not asked for or absent.
        planned.depthOutputs << (settings.depthMap && extra.depth ? plan.NextExtra(photo, from, "-depth", ".png")
                                                                  : QByteArray());
    }
    return planned;
}
