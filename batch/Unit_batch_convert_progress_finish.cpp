#include "batch/Unit_batch_convert_progress_finish.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/MessageDialog.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/WebAddress.h"
#include "shell/WindowDragger.h"

#include <QLabel>

TForm_batch_convert_progress_finish::TForm_batch_convert_progress_finish(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFixedSize(551, 277);
    setFont(SkinFont(11));

    Image_back = MakeBackground(this, size());
    Label_caption = MakeLabel(this, QRect(55, 15, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);
    Image_close = new PictureButton(QStringLiteral("right"), this);
    Image_close->setGeometry(507, 0, 44, 43);

    Label_L1 = MakeLabel(this, QRect(282, 84, 238, 23), 19);
    Label_L2 = MakeLabel(this, QRect(281, 118, 80, 17), 13);
    Label_L3 = MakeLabel(this, QRect(281, 141, 80, 17), 13);
    Label_L4 = MakeLabel(this, QRect(281, 169, 80, 17), 13);
    Label1 = MakeLabel(this, QRect(372, 117, 43, 16), 13);
    Label2 = MakeLabel(this, QRect(372, 145, 43, 16), 13);
    Label3 = MakeLabel(this, QRect(372, 171, 43, 16), 13);

    Image_openfolder = new PictureButton(QStringLiteral("openfolder"), this);
    Image_openfolder->setGeometry(331, 243, 83, 26);
    Label_openfolder = MakeLabel(this, QRect(331, 248, 83, 18), 13, false, Qt::AlignCenter);
    Image_openfolder->AttachLabel(Label_openfolder, PictureButton::LabelColour::FollowsState);

    // The close picture is drawn for 69 pixels and stretched to the button's 79.
    Image_close1 = new PictureButton(QStringLiteral("close"), this);
    Image_close1->SetStretched(true);
    Image_close1->setGeometry(441, 243, 79, 26);
    Label_close = MakeLabel(this, QRect(441, 248, 79, 18), 13, false, Qt::AlignCenter);
    Image_close1->AttachLabel(Label_close, PictureButton::LabelColour::FollowsState);

    // The title bar's cross comes after the dialog's own buttons.
    setTabOrder(Image_openfolder, Image_close1);
    setTabOrder(Image_close1, Image_close);
    for (PictureButton *button : {Image_close, Image_openfolder, Image_close1})
        connect(button, &PictureButton::clicked, this, [this, button] { Image_closeClick(button); });

    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(Image_back);
    dragger->AddHandle(Label_caption);

    LoadCaptions();
    Option::LoadPngResource(Image_back, QStringLiteral("PngImage_9"));
    Image_close->ShowNormal();
    Image_openfolder->ShowNormal();
    Image_close1->ShowNormal();
    FormCreate();

    CentreOverOwner(this, owner);
}

void TForm_batch_convert_progress_finish::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QStringLiteral("finish_convert");
    const QString button = QStringLiteral("button");
    Label_caption->setText(ReadCaption(section, QStringLiteral("L0"), QString(), path));
    Label_L1->setText(ReadCaption(section, QStringLiteral("L1"), QString(), path));
    Label_L2->setText(ReadCaption(section, QStringLiteral("L2"), QString(), path));
    Label_L3->setText(ReadCaption(section, QStringLiteral("L3"), QString(), path));
    Label_L4->setText(ReadCaption(section, QStringLiteral("L4"), QString(), path));
    Label_close->setText(ReadCaption(button, QStringLiteral("close"), QString(), path));
    Image_close->setAccessibleName(Label_close->text());
    Label_openfolder->setText(ReadCaption(button, QStringLiteral("OpenFolder"), QString(), path));

    SetTextColour(Label_L1, clSkinGreen);
    for (QLabel *label : {Label_L2, Label_L3, Label_L4})
        SetTextColour(label, clSkinGrey);
    SetTextColour(Label_close, clSkinGreen);
    SetTextColour(Label_openfolder, clSkinGreen);
}

void TForm_batch_convert_progress_finish::FormCreate()
{
    Label1->setText(QString::number(theOption->totalCount));
    Label2->setText(QString::number(theOption->succeededCount));
    Label3->setText(QString::number(theOption->failedCount));
}

void TForm_batch_convert_progress_finish::Image_closeClick(PictureButton *sender)
{
    if (sender == Image_openfolder) {
        // A folder that has gone is handed on as it is; the file manager says so.
        OpenFolder(theOption->outputDir);
        return;
    }
    accept();
}
