/*
 * Shows a folder path that the file manager could not open, in a notice under the base dialog's
 * text line. OpenFolderOrTell tries OpenFolder first and builds and runs the notice modally only
 * when that fails, so a successful open shows nothing.
 */
#include "shell/Unit_dlg_open_folder.h"

#include "shell/Skin.h"
#include "shell/WebAddress.h"

#include <QFontMetrics>
#include <QLabel>

TForm_Dlg_open_folder::TForm_Dlg_open_folder(QWidget *owner, const QString &folder)
    : MessageDialog(owner, {Kind::Notice, "open_folder", "PngImage_3", QRect(88, 58, 329, 17), 14, true})
{
    Label_path = MakeLabel(this, QRect(88, 84, 329, 17), 13);
    // A long path keeps its start and its end, which name the place and the folder.
    Label_path->setText(QFontMetrics(Label_path->font()).elidedText(folder, Qt::ElideMiddle, 329));
    // The label may show a shortened path, so the tooltip carries the whole of it.
    Label_path->setToolTip(folder);
    Label_path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label_path->setCursor(Qt::IBeamCursor);
    // darker(150) divides the skin grey's brightness by 1.5.
    SetTextColour(Label_path, clSkinGrey.darker(150));
    Label_path->setAccessibleName(folder);
}

void OpenFolderOrTell(QWidget *owner, const QString &folder)
{
    // An empty path shows no notice, since there is no folder to name.
    if (folder.isEmpty() || OpenFolder(folder))
        return;
    TForm_Dlg_open_folder notice(owner, folder);
    notice.exec();
}
