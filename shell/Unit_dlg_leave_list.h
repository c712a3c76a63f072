#pragma once

#include "shell/MessageDialog.h"

// Question asked before the home button leaves a batch list that holds photos: the list
// is not kept.
class TForm_Dlg_leave_list : public MessageDialog
{
    Q_OBJECT
public:
    explicit TForm_Dlg_leave_list(QWidget *owner);
};
