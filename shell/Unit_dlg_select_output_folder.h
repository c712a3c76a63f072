#pragma once

#include "shell/MessageDialog.h"

// Notice that the output folder is empty or does not exist.
class TForm_Dlg_select_output_folder : public MessageDialog
{
    Q_OBJECT
public:
    explicit TForm_Dlg_select_output_folder(QWidget *owner);
};
