#include "single/Unit_frame_main.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"

#include <QLabel>

TFrame_main::TFrame_main(QWidget *owner, const QString &name) : TFrameBase(owner)
{
    const auto startButton = [this](int y, QLabel **label) {
        auto *button = new PictureButton(QStringLiteral("start"), this);
        button->setGeometry(592, y, 140, 40);
        *label = MakeLabel(this, QRect(596, y + 8, 133, 30), 20, false, Qt::AlignCenter);
        // The label reaches lower than the picture's middle: a bottom margin centres its
        // text on the 40-pixel picture instead.
        const QMargins margins = (*label)->contentsMargins();
        (*label)->setContentsMargins(margins.left(), margins.top(), margins.right(), 6);
        // Only a press on the picture itself shows the pressed look.
        button->AttachLabel(*label, PictureButton::LabelColour::FollowsState, PictureButton::LabelPress::NoPressedLook);
        connect(button, &PictureButton::clicked, this, [this, button] { Image_singleClick(button); });
        return button;
    };
    Image_single = startButton(168, &Label_single);
    Image_batch = startButton(368, &Label_batch);
    Label_L1 = MakeLabel(this, QRect(239, 156, 273, 23), 19);
    Label_L2 = MakeLabel(this, QRect(239, 192, 273, 23), 16);
    Label_L3 = MakeLabel(this, QRect(239, 359, 273, 23), 19);
    Label_L4 = MakeLabel(this, QRect(239, 390, 273, 23), 16);

    LoadSkin();
    LoadCaptions();
    setObjectName(name);
    // Tab goes round the two choices, then the title bar; the window opens on the first.
    SetTabChain({Image_single, Image_batch});
    FocusFirstControl(Qt::OtherFocusReason);
    // There is no home to go back to from here.
    Image_home->hide();
    Label_home->hide();
}

void TFrame_main::LoadSkin()
{
    Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_10"));
    TFrameBase::LoadSkin();
    Image_single->ShowNormal();
    Image_batch->ShowNormal();
    LoadCaptions();
}

void TFrame_main::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QStringLiteral("home_page");
    const auto read = [&path](const QString &inSection, const char *key) {
        return ReadCaption(inSection, QLatin1String(key), QString(), path);
    };
    Label_caption->setText(read(section, "L0"));
    Label_L1->setText(read(section, "L1"));
    Label_L2->setText(read(section, "L2"));
    Label_L3->setText(read(section, "L3"));
    Label_L4->setText(read(section, "L4"));
    const QString convert = read(QStringLiteral("button"), "Convert");
    Label_single->setText(convert);
    Label_batch->setText(convert);
    // Both buttons say "Convert"; a screen reader names each after its heading instead.
    Image_single->setAccessibleName(Label_L1->text());
    Image_batch->setAccessibleName(Label_L3->text());

    SetTextColour(Label_L1, clSkinGreen);
    SetTextColour(Label_L3, clSkinGreen);
    SetTextColour(Label_single, clSkinGreen);
    SetTextColour(Label_batch, clSkinGreen);
    SetTextColour(Label_L2, clSkinGrey);
    SetTextColour(Label_L4, clSkinGrey);
}

void TFrame_main::Image_singleClick(PictureButton *sender)
{
    SendNavMessage(sender == Image_single ? WM_OPEN_SINGLE : WM_OPEN_BATCH, 0);
}
