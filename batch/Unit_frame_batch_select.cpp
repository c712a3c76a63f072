/*
 * Turns a file-dialog choice or a drop into the batch's photo list. Dropped URLs become local
 * paths, and folders are expanded into their photos. The page appends what was kept to fileList
 * and asks to move on. The constructor empties fileList and addedFrom, so each visit starts from
 * nothing.
 */
#include "batch/Unit_frame_batch_select.h"

#include "app/Option.h"
#include "convert/FileNames.h"
#include "convert/PhotoFolders.h"
#include "shell/Navigation.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

QStringList DroppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (data == nullptr)
        return paths;
    for (const QUrl &url : data->urls()) {
        // The path is taken still percent-encoded and then decoded to raw bytes, so a name that is
        // not UTF-8 keeps its bytes rather than going through QUrl's text decoding.
        if (url.isLocalFile())
            paths.append(PathText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())));
    }
    return paths;
}

QStringList PhotosOfPaths(const QStringList &paths)
{
    QStringList photos;
    for (const QString &path : paths) {
        const QByteArray bytes = PathBytes(path);
        struct stat status = {};
        // A path that stat cannot reach falls through to the name test, so a missing file named
        // like a photo is still kept.
        if (::stat(bytes.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
            for (const QByteArray &photo : PhotosInFolder(bytes, true)) {
                photos << PathText(photo);
                // Records the chosen or dropped folder this photo was found under.
                theOption->addedFrom.insert(photos.last(), path);
            }
        } else if (IsPhotoName(bytes)) {
            photos << path;
        }
    }
    return photos;
}

TFrame_batch_select::TFrame_batch_select(QWidget *owner, const QString &name)
    : HeicSelectPage(owner, name, WM_LEAVE_BATCH_SELECT, {QFileDialog::ExistingFiles, 402, 14})
{
    theOption->fileList.clear();
    theOption->addedFrom.clear();
}

void TFrame_batch_select::TakeChosenFiles(const QStringList &paths)
{
    TakeFiles(paths, true);
}

void TFrame_batch_select::TakeFiles(const QStringList &paths, bool throughLocalEncoding)
{
    for (const QString &path : PhotosOfPaths(paths)) {
        const QByteArray local = QFile::encodeName(path);
        // Dialog choices go through the local 8-bit encoding and back; drops keep PathText's
        // result as it is.
        theOption->fileList.append(throughLocalEncoding ? QFile::decodeName(local) : path);
    }
    // A choice or drop with no photo in it leaves the page where it is.
    if (!theOption->fileList.isEmpty())
        SendNavMessage(NavMessage, NAV_NEXT); // this page is on its way out now
}

void TFrame_batch_select::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFrame_batch_select::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFrame_batch_select::dropEvent(QDropEvent *event)
{
    // The drop is accepted before any test, so a drop holding no photo is still taken but adds
    // nothing.
    event->acceptProposedAction();
    TakeFiles(DroppedPaths(event->mimeData()), false);
}
