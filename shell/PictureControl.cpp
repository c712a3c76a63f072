#include "shell/PictureControl.h"

#include "app/Option.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

class PictureControlAccessible : public QAccessibleWidget
{
public:
    explicit PictureControlAccessible(PictureControl *control)
        : QAccessibleWidget(control, control->isCheckable() ? QAccessible::CheckBox : QAccessible::Button)
    {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return Control()->SpokenName();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (Control()->isCheckable()) {
            state.checkable = true;
            state.checked = Control()->isChecked();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{Control()->isCheckable() ? toggleAction() : pressAction()}
               + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction() || name == toggleAction())
            Control()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    PictureControl *Control() const { return static_cast<PictureControl *>(widget()); }
};

QAccessibleInterface *PictureControlAccessibleFactory(const QString &, QObject *object)
{
    // The accessibility registry owns and deletes the interfaces it is handed.
    if (auto *control = qobject_cast<PictureControl *>(object))
        return new PictureControlAccessible(control);
    return nullptr;
}

bool IsKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace

PictureControl::PictureControl(QWidget *parent) : QAbstractButton(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(PictureControlAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Reached with Tab; a mouse click leaves the focus where it was, as the pictures of
    // the skin never took it.
    setFocusPolicy(Qt::TabFocus);
}

void PictureControl::SetStretched(bool stretched)
{
    m_stretched = stretched;
    update();
}

void PictureControl::SetFocusMarkColour(const QColor &colour)
{
    m_focusMarkColour = colour;
    update();
}

void PictureControl::SetFocusMargin(int margin)
{
    m_focusMargin = margin;
    update();
}

void PictureControl::PlacePicture(const QRect &picture)
{
    setGeometry(picture.adjusted(-m_focusMargin, -m_focusMargin, m_focusMargin, m_focusMargin));
}

QString PictureControl::SpokenName() const
{
    const QString given = accessibleName();
    return given.isEmpty() ? OwnSpokenName() : given;
}

void PictureControl::ShowPicture(const QString &name)
{
    m_pictureName = name;
    Option::LoadBitmapResource(m_picture, name);
    update();
}

QSize PictureControl::sizeHint() const
{
    if (m_picture.isNull())
        return {};
    return m_picture.deviceIndependentSize().toSize() + QSize(2 * m_focusMargin, 2 * m_focusMargin);
}

void PictureControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect pictureArea = rect().adjusted(m_focusMargin, m_focusMargin, -m_focusMargin, -m_focusMargin);
    if (m_stretched)
        painter.drawPixmap(pictureArea, m_picture);
    else
        painter.drawPixmap(pictureArea.topLeft(), m_picture);
    if (!ShowsFocusMark())
        return;

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (m_focusMargin > 0) {
        // A ring around the picture, in the margin kept for it.
        painter.setPen(QPen(m_focusMarkColour, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
        return;
    }

    // A rounded ring just inside the picture's edge.
    painter.setPen(QPen(m_focusMarkColour, 1.5));
    if (std::min(width(), height()) < 20) {
        painter.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        return;
    }
    const QRectF ring = QRectF(rect()).adjusted(3.25, 3.25, -3.25, -3.25);
    const qreal radius = std::min(ring.height(), ring.width()) / 2;
    painter.drawRoundedRect(ring, radius, radius);
}

void PictureControl::MarkKeyboardFocus()
{
    m_keyboardFocus = true;
    m_markOnReturn = true;
    update();
}

void PictureControl::focusInEvent(QFocusEvent *event)
{
    // Coming back with its window, the mark is as it was when the window lost the focus
    // (or as asked for meanwhile). A dialog that shows says its first focus came from Tab
    // before its window is active: that alone is not the keyboard's.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        m_keyboardFocus = m_markOnReturn;
    } else {
        m_keyboardFocus = IsKeyboardReason(event->reason());
        m_markOnReturn = false;
    }
    QAbstractButton::focusInEvent(event);
    update();
}

void PictureControl::focusOutEvent(QFocusEvent *event)
{
    // A popup menu or a modal dialog takes the focus only for a while.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
        m_markOnReturn = m_keyboardFocus;
    } else {
        m_keyboardFocus = false;
        m_markOnReturn = false;
    }
    if (m_spaceHeld) {
        m_spaceHeld = false;
        KeyReleased();
    }
    QAbstractButton::focusOutEvent(event);
    update();
}

void PictureControl::ClickFromKeyboard()
{
    const QPointer<PictureControl> alive(this);
    m_keyActivation = true;
    click(); // may close the window
    if (alive)
        m_keyActivation = false;
}

void PictureControl::keyPressEvent(QKeyEvent *event)
{
    // Any key used on the control shows where the focus is, as the keyboard is in use.
    if (!m_keyboardFocus) {
        m_keyboardFocus = true;
        update();
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (!event->isAutoRepeat() && !m_spaceHeld) {
            m_spaceHeld = true;
            KeyPressed();
        }
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            ClickFromKeyboard();
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event); // arrows move the focus, Escape goes on
    }
}

void PictureControl::keyReleaseEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !event->isAutoRepeat()) {
        event->accept();
        if (m_spaceHeld) {
            m_spaceHeld = false;
            KeyReleased();
            ClickFromKeyboard();
        }
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

bool PictureControl::HandleMouse(QWidget *target, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The second press of a double click shows the press, but its release does not
        // act again.
        m_releaseActs = event->type() == QEvent::MouseButtonPress;
        if (m_keyboardFocus) {
            m_keyboardFocus = false;
            update();
        }
        MousePressed(target);
        event->accept();
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        event->accept();
        // The release reaches the control that took the press, wherever the pointer is.
        const bool acts =
            m_releaseActs && mouse->button() == Qt::LeftButton && target->rect().contains(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton)
            m_releaseActs = true;
        if (acts)
            click(); // may close the window: nothing of this control runs after it
        return true;
    }
    case QEvent::MouseMove:
        event->accept();
        return true;
    default:
        return false;
    }
}

void PictureControl::mousePressEvent(QMouseEvent *event)
{
    HandleMouse(this, event);
}

void PictureControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    HandleMouse(this, event);
}

void PictureControl::mouseReleaseEvent(QMouseEvent *event)
{
    HandleMouse(this, event);
}

void PictureControl::mouseMoveEvent(QMouseEvent *event)
{
    HandleMouse(this, event);
}
