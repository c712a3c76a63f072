#include "shell/PictureCheckBox.h"

PictureCheckBox::PictureCheckBox(QWidget *parent) : PictureControl(parent)
{
    setCheckable(true);
    // The 12-pixel box is too small to carry a ring that reads inside it.
    SetFocusMargin(3);
}

void PictureCheckBox::SetTag(int tag)
{
    m_tag = tag;
    setChecked(m_tag == 1);
    ShowPicture(QLatin1String(m_tag == 1 ? "check1" : "check2"));
}

void PictureCheckBox::nextCheckState()
{
    SetTag(m_tag == 1 ? 0 : 1);
}
