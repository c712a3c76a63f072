#pragma once

#include "shell/MessageDialog.h"

// Question asked on every request to close the main window.
class TForm_Dlg_exit : public MessageDialog
{
    Q_OBJECT
public:
    explicit TForm_Dlg_exit(QWidget *owner);
};
