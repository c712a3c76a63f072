/*
 * Builds the frameless about box with every widget at fixed pixel coordinates. LoadCaptions then
 * fills the texts from the language file's "About_us" and "button" sections and lines each link up
 * with the caption beside it. The two link labels do not handle clicks themselves. Instead, the
 * dialog filters their mouse events and opens the shown text as a web address when the left button
 * is released inside the label. OK accepts the dialog and the cross rejects it.
 */
#include "shell/Unit_about.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/MessageDialog.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/Unit_dlg_open_web.h"
#include "shell/WindowDragger.h"

#include <QLabel>
#include <QMouseEvent>

#include <utility>

namespace {

QLabel *MakeLink(QWidget *parent, QPoint topLeft)
{
    // Zero width for now; LoadCaptions sizes each link to its text once the text is known.
    QLabel *link = MakeLabel(parent, QRect(topLeft, QSize(0, 16)), 13);
    SetTextColour(link, Qt::blue);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

} // namespace

// Frameless, so the dialog supplies its own title caption and close cross.
TForm_about::TForm_about(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFixedSize(575, 338);
    setFont(SkinFont(11));

    Image_back = MakeBackground(this, size());
    Label_caption = MakeLabel(this, QRect(55, 9, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);
    Label_L1 = MakeLabel(this, QRect(127, 60, 273, 23), 19);
    Label_L2 = MakeLabel(this, QRect(127, 89, 273, 23), 19);
    Label_L3 = MakeLabel(this, QRect(62, 131, 425, 55), 13);
    Label_L3->setWordWrap(true);
    Label_L4 = MakeLabel(this, QRect(62, 198, 100, 17), 14);
    Label_L5 = MakeLabel(this, QRect(62, 221, 100, 17), 14);
    // A few pixels taller than its text: a line that mixes Latin and CJK letters sits
    // lower (the CJK face's ascent), and its descenders must not be cut off.
    Label_L6 = MakeLabel(this, QRect(62, 264, 372, 21), 14);
    Label1 = MakeLink(this, QPoint(168, 200));
    Label2 = MakeLink(this, QPoint(168, 219));
    // The dialog watches both links' mouse events; see eventFilter.
    Label1->installEventFilter(this);
    Label2->installEventFilter(this);

    Image_OK = new PictureButton(QStringLiteral("ok"), this);
    Image_OK->setGeometry(440, 277, 69, 26);
    Label_ok = MakeLabel(this, QRect(445, 281, 60, 18), 14, false, Qt::AlignCenter);
    Image_OK->AttachLabel(Label_ok, PictureButton::LabelColour::FollowsState);
    connect(Image_OK, &PictureButton::clicked, this, &QDialog::accept);
    // The title bar's cross, as every other dialog has.
    Image_x = new PictureButton(QStringLiteral("close_small"), this);
    // Placed from the right edge: 575 − 32 = 543, which leaves a 4-pixel gap after its 28-pixel
    // width.
    Image_x->setGeometry(width() - 32, 4, 28, 28);
    Image_x->SetFocusMarkColour(Qt::white);
    connect(Image_x, &PictureButton::clicked, this, &QDialog::reject);
    setTabOrder(Image_OK, Image_x);

    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(Image_back);
    dragger->AddHandle(Label_caption);

    LoadCaptions();
    Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_1"));
    Image_OK->ShowNormal();
    Image_x->ShowNormal();

    CentreOverOwner(this, owner);
}

void TForm_about::LoadCaptions()
{
    // This requires theOption to exist, since it is read here without a check.
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QStringLiteral("About_us");
    const auto read = [&](QLabel *label, const char *key) {
        label->setText(ReadCaption(section, QLatin1String(key), QString(), path));
    };
    read(Label_caption, "L0");
    read(Label_L1, "L1");
    // The version is the build's, the same the command line says.
    Label_L2->setText(ReadCaption(section, QStringLiteral("L2"), QString(), path).arg(QStringLiteral(PIXVANE_VERSION)));
    read(Label_L3, "L3");
    read(Label_L4, "L4");
    read(Label_L5, "L5");
    read(Label_L6, "L6");
    read(Label1, "Label1");
    read(Label2, "Label2");
    Label_ok->setText(ReadCaption(QStringLiteral("button"), QStringLiteral("OK"), QString(), path));
    // The cross shows no text, so its screen-reader name comes from the language file.
    Image_x->setAccessibleName(ReadCaption(QStringLiteral("button"), QStringLiteral("close"), QString(), path));
    // Each link is only as wide as its text, so a click beside the text misses the rectangle test
    // in eventFilter.
    for (QLabel *link : {Label1, Label2})
        link->resize(link->sizeHint().width(), link->height());
    // Each link stands on the baseline of its caption, whatever faces the two texts take.
    for (const auto &[caption, link] : {std::pair{Label_L4, Label1}, std::pair{Label_L5, Label2}})
        link->move(link->x(), caption->y() + TextBaseline(caption) - TextBaseline(link));

    SetTextColour(Label_ok, clSkinGreen);
    SetTextColour(Label_L1, clSkinGreen);
    SetTextColour(Label_L2, clSkinGreen);
    for (QLabel *label : {Label_L3, Label_L4, Label_L5, Label_L6})
        SetTextColour(label, clSkinGrey);
}

// Presses on a link are swallowed and the action happens on release, so a press dragged off the
// link before release opens nothing.
bool TForm_about::eventFilter(QObject *watched, QEvent *event)
{
    auto *link = qobject_cast<QLabel *>(watched);
    // qobject_cast gives null for widgets that are not labels, and those also fall through to the
    // base filter.
    if (link != Label1 && link != Label2)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress)
        return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && link->rect().contains(mouse->position().toPoint()))
            OpenWebAddressOrTell(this, link->text()); // Label1Click / Label2Click
        // Every release on a link is consumed, whether or not it opened anything.
        return true;
    }
    // Other events on the links, such as double clicks and moves, pass on unfiltered.
    return false;
}
