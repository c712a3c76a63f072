#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets the user move a borderless window by dragging one of its handles (background,
// title) with the left button. The window system moves the window where it can; where it
// cannot (no window manager, offscreen), the window follows the pointer itself.
class WindowDragger : public QObject
{
    Q_OBJECT
public:
    explicit WindowDragger(QWidget *window);

    void AddHandle(QWidget *handle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    bool m_dragging = false;
    QPoint m_grabOffset;
};
