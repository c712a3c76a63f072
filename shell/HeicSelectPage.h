#pragma once

#include "shell/Unit_framebase.h"

#include <QFileDialog>
#include <QStringList>

class PictureButton;
class QLabel;

// The first page of either path: one large button opens the HEIC open-file dialog, with the
// page's caption and two lines of hint under it. What a page takes from the dialog or a
// drop, and where it leads, is its own.
class HeicSelectPage : public TFrameBase
{
    Q_OBJECT
public:
    void LoadSkin() override;

    PictureButton *Image_selectfiles = nullptr;
    QLabel *Label_L1 = nullptr;
    QLabel *Label_L2 = nullptr;
    QFileDialog *OpenDialog1 = nullptr;

protected:
    // The two pages place their button and size their second hint line a little differently.
    struct Layout
    {
        QFileDialog::FileMode dialogMode;
        int buttonX;
        int hintPixelSize;
    };
    HeicSelectPage(QWidget *owner, const QString &name, quint32 navMessage, const Layout &layout);

    // The files chosen in the dialog, at least one.
    virtual void TakeChosenFiles(const QStringList &paths) = 0;

private:
    void LoadCaptions();
    void Image_selectfilesClick();
};
