#pragma once

#include "shell/Unit_framebase.h"

class PictureButton;
class QLabel;

// The home page: two large buttons, one for a single photo and one for a batch, each with
// its heading and description. It lives for the whole run.
class TFrame_main : public TFrameBase
{
    Q_OBJECT
public:
    TFrame_main(QWidget *owner, const QString &name);

    void LoadSkin() override;

    PictureButton *Image_single = nullptr;
    QLabel *Label_single = nullptr;
    PictureButton *Image_batch = nullptr;
    QLabel *Label_batch = nullptr;
    QLabel *Label_L1 = nullptr;
    QLabel *Label_L2 = nullptr;
    QLabel *Label_L3 = nullptr;
    QLabel *Label_L4 = nullptr;

private:
    void LoadCaptions();
    void Image_singleClick(PictureButton *sender);
};
