#pragma once

#include "shell/MessageDialog.h"

class QPlainTextEdit;

// The program's own notice for a message of its own making: the first line as the
// message, any further lines (the files not opened, say) in a small list below it that
// wraps and can be selected and copied.
class TForm_Dlg_message : public MessageDialog
{
    Q_OBJECT
public:
    TForm_Dlg_message(QWidget *owner, const QString &text);

    QPlainTextEdit *Memo_lines = nullptr; // hidden for a message of one line
};
