/*
 * Sets up MessageDialog as the stop-converting question and adds no code of its own.
 */
#include "batch/Unit_convert_stop.h"

TForm_convert_stop::TForm_convert_stop(QWidget *owner)
    : MessageDialog(owner, {Kind::Question, "stop_converting", "PngImage_16", QRect(62, 75, 363, 17), 14, true})
{}
