#include "batch/Unit_frame_batch_select.h"

#include "app/Option.h"
#include "shell/Navigation.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

QStringList DroppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (data == nullptr)
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

TFrame_batch_select::TFrame_batch_select(QWidget *owner, const QString &name)
    : HeicSelectPage(owner, name, WM_LEAVE_BATCH_SELECT, {QFileDialog::ExistingFiles, 402, 14})
{
    theOption->fileList.clear();
}

void TFrame_batch_select::TakeChosenFiles(const QStringList &paths)
{
    TakeFiles(paths, true);
}

void TFrame_batch_select::TakeFiles(const QStringList &paths, bool throughLocalEncoding)
{
    for (const QString &path : paths) {
        const QByteArray local = QFile::encodeName(path);
        if (theOption->IsHeicFile(local))
            theOption->fileList.append(throughLocalEncoding ? QFile::decodeName(local) : path);
    }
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
    event->acceptProposedAction();
    TakeFiles(DroppedPaths(event->mimeData()), false);
}
