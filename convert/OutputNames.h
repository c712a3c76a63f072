#pragma once

#include <QByteArray>
#include <QSet>

// The output names handed out in one folder, photo by photo in batch order. A photo gets
// its own name (its file name with the output's extension) unless the folder has already
// given that name out; then it gets the first free "name (2).ext", "name (3).ext", ...
// Only names handed out count, never the files already in the folder: those are
// replaced, so running a batch twice gives the same files and not a pile of copies.
// A name is kept for its photo whether or not that photo then converts, so the paths
// depend on the batch's order alone and can be assigned before any conversion starts.
// Names that differ only in letter case count as the same: the FAT and exFAT file systems
// of memory cards and USB sticks would put both in one file. Paths are in the local 8-bit
// file-name encoding.
// The name's chain: number 1 is "name.ext" itself, then "name (2).ext", "name (3).ext", ...
QByteArray NumberedName(const QByteArray &name, int number);

class OutputNames
{
public:
    // extension: ".jpg", ".png", ".webp", ".avif" or ".pdf".
    OutputNames(QByteArray folder, QByteArray extension);

    // extension, when given, replaces the folder's own for this name ("-depth.png" beside JPEGs).
    QByteArray Next(const QByteArray &photo, const QByteArray &extension = {});
    // As Next, but the name is also free with companionExtension (a Live Photo's video beside
    // its output: "name (2).jpg" and "name (2).MOV"), and both are kept. ownCompanion: the
    // file name of that video when it sits in this folder already, which counts as free for
    // it. The companion's path goes to *companion.
    QByteArray Next(const QByteArray &photo, const QByteArray &companionExtension, const QByteArray &ownCompanion,
                    QByteArray *companion);
    // A file name in the folder never to be handed out: a photo of the batch, which an
    // output of the same format would replace (an AVIF converted to AVIF beside itself).
    void Keep(const QByteArray &fileName);

private:
    QByteArray m_folder;
    QByteArray m_extension;
    QSet<QString> m_given; // case-folded
};
