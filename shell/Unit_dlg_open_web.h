#pragma once

#include "shell/MessageDialog.h"

class QLabel;

// Notice shown when a web address could not be handed to a browser: the address is
// selectable text, so the user can copy it into a browser of their own.
class TForm_Dlg_open_web : public MessageDialog
{
    Q_OBJECT
public:
    TForm_Dlg_open_web(QWidget *owner, const QString &address);

    QLabel *Label_address = nullptr;
};

// Opens the address in the browser (OpenWebAddress); when that cannot be done, tells the
// user with the notice above. An empty address does nothing.
void OpenWebAddressOrTell(QWidget *owner, const QString &address);
