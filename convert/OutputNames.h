#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>

// The output paths of one batch, handed out photo by photo in batch order. A photo gets
// its own name (its file name with the output's extension) unless the batch has already
// given that name out; then it gets the first free "name (2).ext", "name (3).ext", ...
// Only names handed out count, never the files already in the folder: those are
// replaced, so running a batch twice gives the same files and not a pile of copies.
// A name is kept for its photo whether or not that photo then converts, so the paths
// depend on the batch's order alone and can be assigned before any conversion starts.
// Paths are in the local 8-bit file-name encoding; names compare byte for byte.
class OutputNames
{
public:
    // extension: ".jpg", ".png" or ".pdf".
    OutputNames(QByteArray folder, QByteArray extension);

    // The extension of output format 0 (JPEG), 1 (PNG), 2 or 3 (PDF).
    static QByteArray ExtensionOfFormat(int format);

    QByteArray Next(const QByteArray &photo);

    // The paths of a whole batch at once, in the photos' order.
    static QByteArrayList ForBatch(const QByteArray &folder, const QByteArray &extension, const QByteArrayList &photos);

private:
    QByteArray m_folder;
    QByteArray m_extension;
    QSet<QByteArray> m_given;
};
