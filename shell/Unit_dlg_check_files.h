#pragma once

#include "shell/MessageDialog.h"

// Notice that the batch list is empty when photos are to be deleted or converted.
class TForm_Dlg_check_files : public MessageDialog
{
    Q_OBJECT
public:
    explicit TForm_Dlg_check_files(QWidget *owner);
};
