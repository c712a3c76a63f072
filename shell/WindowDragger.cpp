/*
 * Filters left-button mouse events on the handle widgets to move the top-level window. It prefers
 * the window system's own move, and otherwise tracks the pointer itself between press and release.
 */
#include "shell/WindowDragger.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowDragger::WindowDragger(QWidget *window) : QObject(window), window_(window) {}

void WindowDragger::AddHandle(QWidget *handle)
{
    handle->installEventFilter(this);
}

bool WindowDragger::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        QWidget *window = window_->window();
        QWindow *handle = window->windowHandle();
        // When the system move starts, the system owns the drag: m_dragging stays false and later
        // move events pass through.
        if (handle != nullptr && handle->startSystemMove())
            return true;
        m_dragging = true;
        // For example, a press at (500, 300) with the window at (100, 80) keeps an offset of (400,
        // 220); a move to (510, 305) then places the window at (110, 85).
        m_grabOffset = mouse->globalPosition().toPoint() - window->pos();
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            window_->window()->move(mouse->globalPosition().toPoint() - m_grabOffset);
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_dragging && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_dragging = false;
            return true;
        }
        return false;
    default:
        return QObject::eventFilter(watched, event);
    }
}
