#include "batch/Unit_frame_batch_select.h"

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

QStringList DroppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (data == nullptr)
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

TFrame_batch_select::TFrame_batch_select(QWidget *owner, const QString &name) : TFrameBase(owner)
{
    Image_selectfiles = new PictureButton(QStringLiteral("addfile"), this);
    Image_selectfiles->setGeometry(402, 224, 68, 68);
    connect(Image_selectfiles, &PictureButton::clicked, this, [this] { Image_selectfilesClick(); });
    Label_L1 = MakeLabel(this, QRect(357, 298, 162, 23), 19, false, Qt::AlignHCenter | Qt::AlignTop);
    Label_L2 = MakeLabel(this, QRect(258, 336, 362, 23), 14, false, Qt::AlignHCenter | Qt::AlignTop);
    OpenDialog1 = MakeHeicOpenDialog(this, QFileDialog::ExistingFiles);

    LoadSkin(); // its captions too
    setObjectName(name);
    NavMessage = WM_LEAVE_BATCH_SELECT;
    SetTabChain({Image_selectfiles});
    Image_home->show();
    Label_home->show();
    theOption->AllowFileDrops();
    setAcceptDrops(true);
    theOption->fileList.clear();
}

void TFrame_batch_select::LoadSkin()
{
    Option::LoadPngResource(Image_back, QStringLiteral("PngImage_14"));
    TFrameBase::LoadSkin();
    Image_selectfiles->ShowNormal();
    LoadCaptions();
}

void TFrame_batch_select::LoadCaptions()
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

void TFrame_batch_select::Image_selectfilesClick()
{
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    TakeFiles(OpenDialog1->selectedFiles(), true);
}

void TFrame_batch_select::TakeFiles(const QStringList &paths, bool throughLocalEncoding)
{
    for (const QString &path : paths) {
        const QByteArray local = QFile::encodeName(path);
        if (theOption->IsHeicFile(local))
            theOption->fileList.append(throughLocalEncoding ? QFile::decodeName(local) : path);
    }
    if (!theOption->fileList.isEmpty())
        SendNavMessage(NavMessage, NAV_NEXT); // this page is on its way out now
}

void TFrame_batch_select::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFrame_batch_select::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFrame_batch_select::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    TakeFiles(DroppedPaths(event->mimeData()), false);
}
