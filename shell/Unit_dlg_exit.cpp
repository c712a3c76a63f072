/*
 * A MessageDialog question built wholly from fixed settings, including two English texts.
 */
#include "shell/Unit_dlg_exit.h"

TForm_Dlg_exit::TForm_Dlg_exit(QWidget *owner)
    : MessageDialog(owner, {Kind::Question, "exit", "PngImage_8", QRect(88, 67, 305, 18), 13, false, "Pixvane",
                            "Are you sure you want to quit the program?"})
{}
