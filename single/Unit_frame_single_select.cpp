/*
 * Handles the page that takes one photo, chosen in the file dialog or dropped on the page. Only
 * the first path or dropped URL is looked at, and it must be a local file. When it is a HEIC file,
 * its path is stored in the options and the page asks to move on; anything else is ignored.
 */
#include "single/Unit_frame_single_select.h"

#include "app/Option.h"
#include "shell/Navigation.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace {

// The first dropped item, when it is a local file or folder; else empty.
QString FirstDroppedPath(const QMimeData *data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    return urls.isEmpty() || !urls.first().isLocalFile() ? QString() : urls.first().toLocalFile();
}

} // namespace

TFrame_single_select::TFrame_single_select(QWidget *owner, const QString &name)
    : HeicSelectPage(owner, name, WM_LEAVE_SINGLE_SELECT, {QFileDialog::ExistingFile, 403, 16})
{}

void TFrame_single_select::TakeChosenFiles(const QStringList &paths)
{
    // Only the first chosen path is used.
    TakePhoto(paths.first());
}

void TFrame_single_select::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag is accepted only when its first item is a local path, so other drops show as refused.
    if (!FirstDroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFrame_single_select::dropEvent(QDropEvent *event)
{
    const QString path = FirstDroppedPath(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    TakePhoto(path);
}

void TFrame_single_select::TakePhoto(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    // A file that is not HEIC is ignored silently, and the page stays.
    if (!theOption->IsHeicFile(local))
        return;
    theOption->singleFile = local;
    SendNavMessage(NavMessage, NAV_NEXT); // the main window disposes of this page
}
