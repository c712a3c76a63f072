/*
 * A notice built wholly from MessageDialog settings; it adds no widgets.
 */
#include "shell/Unit_dlg_select_output_folder.h"

TForm_Dlg_select_output_folder::TForm_Dlg_select_output_folder(QWidget *owner)
    : MessageDialog(owner, {Kind::Notice, "select_output_folder", "PngImage_15", QRect(104, 74, 285, 17), 14, true})
{}
