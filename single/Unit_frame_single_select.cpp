#include "single/Unit_frame_single_select.h"

#include "app/Option.h"
#include "i18n/Language.h"
#include "shell/HeicOpenDialog.h"
#include "shell/Navigation.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

namespace {

// The first dropped item, when it is a local file or folder; else empty.
QString FirstDroppedPath(const QMimeData *data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    return urls.isEmpty() || !urls.first().isLocalFile() ? QString() : urls.first().toLocalFile();
}

} // namespace

TFrame_single_select::TFrame_single_select(QWidget *owner, const QString &name) : TFrameBase(owner)
{
    Image_selectfiles = new PictureButton(QStringLiteral("addfile"), this);
    Image_selectfiles->setGeometry(403, 224, 68, 68);
    connect(Image_selectfiles, &PictureButton::clicked, this, [this] { Image_selectfilesClick(); });
    Label_L1 = MakeLabel(this, QRect(357, 298, 162, 23), 19, false, Qt::AlignHCenter | Qt::AlignTop);
    Label_L2 = MakeLabel(this, QRect(258, 336, 362, 23), 16, false, Qt::AlignHCenter | Qt::AlignTop);

    OpenDialog1 = MakeHeicOpenDialog(this, QFileDialog::ExistingFile);

    LoadSkin(); // its captions too
    setObjectName(name);
    NavMessage = WM_LEAVE_SINGLE_SELECT;
    SetTabChain({Image_selectfiles});
    Image_home->show();
    Label_home->show();
    theOption->AllowFileDrops();
    setAcceptDrops(true);
}

void TFrame_single_select::LoadSkin()
{
    Option::LoadPngResource(Image_back, QStringLiteral("PngImage_14"));
    TFrameBase::LoadSkin();
    Image_selectfiles->ShowNormal();
    LoadCaptions();
}

void TFrame_single_select::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    const QString section = QStringLiteral("select_file");
    Label_caption->setText(ReadCaption(section, QStringLiteral("L0"), QString(), path));
    Label_L1->setText(ReadCaption(section, QStringLiteral("L1"), QString(), path));
    Label_L2->setText(ReadCaption(section, QStringLiteral("L2"), QString(), path));
    Image_selectfiles->setAccessibleName(Label_L1->text());
    SetTextColour(Label_L1, clSkinGreen);
    SetTextColour(Label_L2, clSkinGrey);
}

void TFrame_single_select::Image_selectfilesClick()
{
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = OpenDialog1->selectedFiles();
    if (!chosen.isEmpty())
        TakePhoto(chosen.first());
}

void TFrame_single_select::dragEnterEvent(QDragEnterEvent *event)
{
    if (!FirstDroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFrame_single_select::dropEvent(QDropEvent *event)
{
    const QString path = FirstDroppedPath(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    TakePhoto(path);
}

void TFrame_single_select::TakePhoto(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    if (!theOption->IsHeicFile(local))
        return;
    theOption->singleFile = local;
    SendNavMessage(NavMessage, NAV_NEXT); // the main window disposes of this page
}
