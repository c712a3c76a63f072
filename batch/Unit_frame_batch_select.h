#pragma once

#include "shell/HeicSelectPage.h"

#include <QStringList>

class QMimeData;

// The first page of the batch path: one large button opens a file dialog, and photos can
// be dropped anywhere on the page. The first choice that holds a HEIC photo hands the
// photos over in fileList and moves on to the batch file list.
class TFrame_batch_select : public HeicSelectPage
{
    Q_OBJECT
public:
    TFrame_batch_select(QWidget *owner, const QString &name);

protected:
    void TakeChosenFiles(const QStringList &paths) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Keeps the HEIC ones in order; leaves the page when any was kept.
    void TakeFiles(const QStringList &paths, bool throughLocalEncoding);
};

// Local file paths of a drop, in drop order, as PathText gives their bytes (a file manager
// hands over names that are not UTF-8 percent-encoded, byte for byte).
QStringList DroppedPaths(const QMimeData *data);

// The photos the paths name, in order: a photo as it is, a folder by its photos and those
// of its sub-folders (in name order), each of which remembers that folder in the context's
// addedFrom, for keeping folder trees. Other paths are left out.
QStringList PhotosOfPaths(const QStringList &paths);
