#include "shell/PictureCheckBox.h"

#include "app/Option.h"

#include <QMouseEvent>

PictureCheckBox::PictureCheckBox(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PictureCheckBox::SetTag(int tag)
{
    tag_ = tag;
    pictureName_ = QLatin1String(tag_ == 1 ? "check1" : "check2");
    Option::LoadBitmapResource(this, pictureName_);
}

void PictureCheckBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void PictureCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    SetTag(tag_ == 1 ? 0 : 1);
    emit clicked();
}
