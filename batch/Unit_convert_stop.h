#pragma once

#include "shell/MessageDialog.h"

// Asked while a batch is paused: stop it (yes) or go on (no, or the cross).
class TForm_convert_stop : public MessageDialog
{
    Q_OBJECT
public:
    explicit TForm_convert_stop(QWidget *owner);
};
