#pragma once

#include "shell/MessageDialog.h"

// Question asked before the ticked photos are removed from the batch list.
class TForm_Dlg_delete : public MessageDialog
{
    Q_OBJECT
public:
    explicit TForm_Dlg_delete(QWidget *owner);
};
