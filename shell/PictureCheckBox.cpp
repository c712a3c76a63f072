#include "shell/PictureCheckBox.h"

PictureCheckBox::PictureCheckBox(QWidget *parent) : PictureControl(parent)
{
    setCheckable(true);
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
