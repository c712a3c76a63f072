#pragma once

#include "shell/MessageDialog.h"

class QLabel;

// Notice shown when no file manager took the output folder: the path is selectable text,
// so the user can find the folder another way.
class TForm_Dlg_open_folder : public MessageDialog
{
    Q_OBJECT
public:
    TForm_Dlg_open_folder(QWidget *owner, const QString &folder);

    QLabel *Label_path = nullptr;
};

// Shows the folder in the file manager (OpenFolder); when nothing could show it, tells the
// user with the notice above.
void OpenFolderOrTell(QWidget *owner, const QString &folder);
