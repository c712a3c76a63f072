#include "shell/PictureButton.h"

#include "app/Option.h"
#include "shell/Skin.h"

#include <QMouseEvent>

PictureButton::PictureButton(const QString &baseName, QWidget *parent)
    : QLabel(parent), baseName_(baseName)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PictureButton::AttachLabel(QLabel *label, LabelColour colour, LabelPress press)
{
    if (label_)
        label_->removeEventFilter(this);
    label_ = label;
    labelColour_ = colour;
    labelPress_ = press;
    label->installEventFilter(this);
}

void PictureButton::ShowNormal()
{
    Show(Look::Normal);
}

void PictureButton::ShowHover()
{
    Show(Look::Hover);
}

void PictureButton::ShowPressed()
{
    Show(Look::Pressed);
}

void PictureButton::Show(Look look)
{
    const char *state = look == Look::Normal ? "1" : look == Look::Hover ? "2" : "3";
    pictureName_ = baseName_ + QLatin1String(state);
    Option::LoadBitmapResource(this, pictureName_);
    if (label_ && labelColour_ == LabelColour::FollowsState)
        SetTextColour(label_, look == Look::Normal ? clSkinGreen : QColor(Qt::white));
}

bool PictureButton::HandleMouse(QWidget *target, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (target == this || labelPress_ == LabelPress::ShowsPressed)
            ShowPressed();
        event->accept();
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        event->accept();
        // The release reaches the control that took the press, wherever the pointer is.
        if (mouse->button() == Qt::LeftButton && target->rect().contains(mouse->position().toPoint()))
            emit clicked(); // may close the window: nothing of this button runs after it
        return true;
    }
    default:
        return false;
    }
}

bool PictureButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        ShowHover();
        break;
    case QEvent::Leave:
        ShowNormal();
        break;
    default:
        if (HandleMouse(this, event))
            return true;
        break;
    }
    return QLabel::event(event);
}

bool PictureButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != label_)
        return QLabel::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        ShowHover();
        return false;
    case QEvent::Leave:
        ShowNormal();
        return false;
    default:
        return HandleMouse(label_, event);
    }
}
