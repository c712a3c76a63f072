#pragma once

#include "shell/Unit_framebase.h"

class PictureButton;
class QFileDialog;
class QLabel;

// Takes one photo, from the file dialog or dropped anywhere on the page, keeps its path
// in the context's singleFile when it is a HEIC file, and asks to go on to the conversion
// page.
class TFrame_single_select : public TFrameBase
{
    Q_OBJECT
public:
    TFrame_single_select(QWidget *owner, const QString &name);

    void LoadSkin() override;

    PictureButton *Image_selectfiles = nullptr;
    QLabel *Label_L1 = nullptr;
    QLabel *Label_L2 = nullptr;
    QFileDialog *OpenDialog1 = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void LoadCaptions();
    void Image_selectfilesClick();
    // Takes the photo when it is a HEIC file and leaves the page; else nothing happens.
    void TakePhoto(const QString &path);
};
