/*
 * Drives the three-picture look of a button from Enter, Leave, window activation, mouse and key
 * events, and makes an attached label act as part of the button through an event filter. Every
 * look change goes through Show, which loads the base name with "1", "2" or "3" and, when asked,
 * recolours the label. PointerOver and RecheckHover set the look right again when a popup or modal
 * window kept a Leave from arriving.
 */
#include "shell/PictureButton.h"

#include "shell/Skin.h"

#include <QApplication>
#include <QCursor>

PictureButton::PictureButton(const QString &baseName, QWidget *parent) : PictureControl(parent), m_baseName(baseName) {}

void PictureButton::AttachLabel(QLabel *label, LabelColour colour, LabelPress press)
{
    // The old label stops driving this button; m_label is a QPointer, so it reads null once its
    // label is deleted.
    if (m_label)
        m_label->removeEventFilter(this);
    m_label = label;
    m_labelColour = colour;
    m_labelPress = press;
    label->installEventFilter(this);
}

QString PictureButton::OwnSpokenName() const
{
    return m_label ? m_label->text() : QString();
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
    m_look = look;
    // Example: base name "ok" in the hover look loads "ok2".
    const char *state = look == Look::Normal ? "1" : look == Look::Hover ? "2" : "3";
    ShowPicture(m_baseName + QLatin1String(state));
    if (m_label && m_labelColour == LabelColour::FollowsState)
        SetTextColour(m_label, look == Look::Normal ? clSkinGreen : QColor(Qt::white));
}

bool PictureButton::PointerOver() const
{
    if (!isVisible())
        return false;
    // The topmost widget under the pointer, so a window lying over the button counts.
    const QWidget *under = QApplication::widgetAt(QCursor::pos());
    return under != nullptr && (under == this || (m_label && under == m_label));
}

void PictureButton::RecheckHover()
{
    if (PointerOver()) {
        if (m_look == Look::Normal)
            ShowHover();
    } else if (m_look != Look::Normal) {
        ShowNormal();
    }
}

void PictureButton::RecheckHoverIn(QWidget *window)
{
    if (window == nullptr)
        return;
    for (PictureButton *button : window->findChildren<PictureButton *>())
        button->RecheckHover();
}

void PictureButton::MousePressed(QWidget *target)
{
    // With NoPressedLook, a press on the label keeps the current look.
    if (target == this || m_labelPress == LabelPress::ShowsPressed)
        ShowPressed();
}

void PictureButton::KeyPressed()
{
    ShowPressed();
}

void PictureButton::KeyReleased()
{
    if (PointerOver())
        ShowHover();
    else
        ShowNormal();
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
    case QEvent::WindowDeactivate:
        // A modal window keeps the leave from arriving: nothing hovers in an inactive window.
        if (m_look != Look::Normal)
            ShowNormal();
        break;
    case QEvent::WindowActivate:
        RecheckHover();
        break;
    default:
        break;
    }
    return PictureControl::event(event);
}

bool PictureButton::eventFilter(QObject *watched, QEvent *event)
{
    // Events of anything but the attached label go to the base class.
    if (watched != m_label)
        return PictureControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        ShowHover();
        return false;
    case QEvent::Leave:
        ShowNormal();
        return false;
    case QEvent::MouseMove:
        // Moves over the label are passed on instead of being swallowed by HandleMouse, as are
        // Enter and Leave.
        return false;
    default:
        // Presses and releases on the label reach HandleMouse with the label as target, so a click
        // on it clicks the button; events HandleMouse does not handle return false and still reach
        // the label.
        return HandleMouse(m_label, event);
    }
}
