#pragma once

#include "shell/MessageDialog.h"

// Question asked before the batch list is emptied.
class TForm_Dlg_clearall : public MessageDialog
{
    Q_OBJECT
public:
    explicit TForm_Dlg_clearall(QWidget *owner);
};
