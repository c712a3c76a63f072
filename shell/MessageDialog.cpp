/*
 * Builds the borderless notice and question dialogs from one Design, with every widget at a fixed
 * pixel position in the 433 x 182 window. The constructor lays out the widgets, wires each button
 * to Image_OKClick, sets texts from the language-file section the design names, loads the pictures
 * and centres the window over its owner. Image_OKClick turns the clicked button into Confirmed and
 * ends the modal loop with accept or reject.
 */
#include "shell/MessageDialog.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/WindowDragger.h"

#include <QLabel>

// Uses the owner's top-level window, so a dialog owned by a child widget centres on the whole
// window; a null owner leaves the position alone. Example: a window frame at (100, 100) sized 800
// x 600 has centre (499, 399), the dialog rect's centre is (216, 90), so the dialog moves to (283,
// 309).
void CentreOverOwner(QWidget *dialog, QWidget *owner)
{
    if (owner == nullptr)
        return;
    const QRect ownerFrame = owner->window()->geometry();
    dialog->move(ownerFrame.center() - dialog->rect().center());
}

MessageDialog::MessageDialog(QWidget *owner, const Design &design)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_design(design)
{
    setFixedSize(433, 182);
    setFont(SkinFont(11));

    Image_back = MakeBackground(this, size());
    Label_caption = MakeLabel(this, QRect(44, 7, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);
    Label_L1 = MakeLabel(this, design.messageGeometry, design.messagePixelHeight);

    const bool question = design.kind == Kind::Question;
    Image_x = new PictureButton(QStringLiteral("close_small"), this);
    Image_x->setGeometry(403, 1, 28, 28);
    // A question shows "yes" left of "no"; a notice puts its single OK button at the lower right.
    Image_OK = new PictureButton(QLatin1String(question ? "yes" : "ok"), this);
    Image_OK->setGeometry(question ? QRect(200, 125, 69, 26) : QRect(304, 133, 69, 26));
    Label_ok =
        MakeLabel(this, question ? QRect(204, 129, 60, 18) : QRect(308, 137, 60, 18), 14, false, Qt::AlignCenter);
    Image_OK->AttachLabel(Label_ok, PictureButton::LabelColour::FollowsState);
    if (question) {
        Image_NO = new PictureButton(QStringLiteral("no"), this);
        Image_NO->setGeometry(296, 125, 69, 26);
        Label_no = MakeLabel(this, QRect(301, 129, 60, 18), 14, false, Qt::AlignCenter);
        Image_NO->AttachLabel(Label_no, PictureButton::LabelColour::FollowsState);
        connect(Image_NO, &PictureButton::clicked, this, [this] { Image_OKClick(Image_NO); });
    }
    Image_x->SetFocusMarkColour(Qt::white);
    // Tab goes OK, No, cross for a question and OK, cross for a notice.
    setTabOrder(Image_OK, Image_NO ? Image_NO : Image_x);
    if (Image_NO)
        setTabOrder(Image_NO, Image_x);
    // Enter answers with the main button unless a question asks for the other default.
    Image_OK->setFocus(Qt::OtherFocusReason);
    connect(Image_OK, &PictureButton::clicked, this, [this] { Image_OKClick(Image_OK); });
    connect(Image_x, &PictureButton::clicked, this, [this] { Image_OKClick(Image_x); });

    // Without a frame, the background and caption serve as handles for moving the window.
    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(Image_back);
    dragger->AddHandle(Label_caption);

    // Starting at 0 means a notice, whose clicks never change Confirmed, ends with reject
    // whichever button is clicked, unless Confirmed is set to 1 from outside.
    Confirmed = 0;
    LoadCaptions();
    Option::LoadBitmapResource(Image_back, QLatin1String(design.background));
    Image_OK->ShowNormal();
    if (Image_NO)
        Image_NO->ShowNormal();
    Image_x->ShowNormal();

    CentreOverOwner(this, owner);
}

void MessageDialog::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QLatin1String(m_design.section);
    const QString button = QStringLiteral("button");
    Label_caption->setText(ReadCaption(section, QStringLiteral("L0"), QString::fromUtf8(m_design.defaultTitle), path));
    Label_L1->setText(ReadCaption(section, QStringLiteral("L1"), QString::fromUtf8(m_design.defaultMessage), path));
    if (m_design.kind == Kind::Question) {
        Label_ok->setText(ReadCaption(button, QStringLiteral("yes"), QStringLiteral("Yes"), path));
        Label_no->setText(ReadCaption(button, QStringLiteral("no"), QStringLiteral("No"), path));
    } else {
        Label_ok->setText(ReadCaption(button, QStringLiteral("OK"), QString(), path));
    }
    Image_x->setAccessibleName(ReadCaption(button, QStringLiteral("close"), QStringLiteral("Close"), path));
    // Without greyMessage the message keeps the window's text colour.
    if (m_design.greyMessage)
        SetTextColour(Label_L1, clSkinGrey);
    SetTextColour(Label_ok, clSkinGreen);
    if (Label_no)
        SetTextColour(Label_no, clSkinGreen);
}

void MessageDialog::Image_OKClick(PictureButton *sender)
{
    // Yes gives 1; No and the cross give 0.
    if (m_design.kind == Kind::Question)
        Confirmed = sender == Image_OK ? 1 : 0;
    if (Confirmed == 1)
        accept();
    else
        reject();
}
