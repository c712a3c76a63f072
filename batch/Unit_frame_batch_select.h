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

// Local file paths of a drop, in drop order.
QStringList DroppedPaths(const QMimeData *data);
