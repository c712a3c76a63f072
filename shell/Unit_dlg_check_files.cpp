/*
 * A MessageDialog notice whose look and texts come entirely from fixed settings.
 */
#include "shell/Unit_dlg_check_files.h"

TForm_Dlg_check_files::TForm_Dlg_check_files(QWidget *owner)
    : MessageDialog(owner, {Kind::Notice, "check_files", "PngImage_3", QRect(88, 74, 329, 17), 14, true})
{}
