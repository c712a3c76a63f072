/*
 * Builds the shared first page of a photo path: a picture button that runs the HEIF open dialog,
 * two hint labels, and the background, caption and home controls inherited from TFrameBase. The
 * constructor creates the widgets, then LoadSkin sets their pictures and, through LoadCaptions,
 * their texts from the current language file. A click runs the dialog modally and hands a
 * non-empty accepted selection to the subclass's TakeChosenFiles.
 */
#include "shell/HeicSelectPage.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/HeicOpenDialog.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"

#include <QLabel>

HeicSelectPage::HeicSelectPage(QWidget *owner, const QString &name, quint32 navMessage, const Layout &layout)
    : TFrameBase(owner)
{
    Image_selectfiles = new PictureButton(QStringLiteral("addfile"), this);
    Image_selectfiles->setGeometry(layout.buttonX, 224, 68, 68);
    connect(Image_selectfiles, &PictureButton::clicked, this, [this] { Image_selectfilesClick(); });
    Label_L1 = MakeLabel(this, QRect(357, 298, 162, 23), 19, false, Qt::AlignHCenter | Qt::AlignTop);
    Label_L2 = MakeLabel(this, QRect(258, 336, 362, 23), layout.hintPixelSize, false, Qt::AlignHCenter | Qt::AlignTop);
    // The dialog is made once, in the layout's file mode, and reused for every click.
    OpenDialog1 = MakeHeicOpenDialog(this, layout.dialogMode);

    // Called from the constructor, this runs HeicSelectPage::LoadSkin even when a subclass
    // overrides it.
    LoadSkin(); // its captions too
    setObjectName(name);
    NavMessage = navMessage;
    SetTabChain({Image_selectfiles});
    Image_home->show();
    Label_home->show();
    setAcceptDrops(true);
}

void HeicSelectPage::LoadSkin()
{
    Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_14"));
    TFrameBase::LoadSkin();
    Image_selectfiles->ShowNormal();
    LoadCaptions();
}

void HeicSelectPage::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QStringLiteral("select_file");
    Label_caption->setText(ReadCaption(section, QStringLiteral("L0"), QString(), path));
    Label_L1->setText(ReadCaption(section, QStringLiteral("L1"), QString(), path));
    Label_L2->setText(ReadCaption(section, QStringLiteral("L2"), QString(), path));
    // The button is spoken as its first hint line, and follows it when the language changes.
    Image_selectfiles->setAccessibleName(Label_L1->text());
    SetTextColour(Label_L1, clSkinGreen);
    SetTextColour(Label_L2, clSkinGrey);
}

void HeicSelectPage::Image_selectfilesClick()
{
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = OpenDialog1->selectedFiles();
    // An accepted dialog with an empty list is dropped, so TakeChosenFiles always gets at least
    // one path.
    if (!chosen.isEmpty())
        TakeChosenFiles(chosen);
}
