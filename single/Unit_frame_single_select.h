#pragma once

#include "shell/HeicSelectPage.h"

// Takes one photo, from the file dialog or dropped anywhere on the page, keeps its path
// in the context's singleFile when it is a HEIC file, and asks to go on to the conversion
// page.
class TFrame_single_select : public HeicSelectPage
{
    Q_OBJECT
public:
    TFrame_single_select(QWidget *owner, const QString &name);

protected:
    void TakeChosenFiles(const QStringList &paths) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Takes the photo when it is a HEIC file and leaves the page; else nothing happens.
    void TakePhoto(const QString &path);
};
