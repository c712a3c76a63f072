#pragma once

#include "app/Option.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "tests/support/TemporaryHome.h"

#include <functional>
#include <memory>

// Drops the leave events of a widget while it lives, as an X server does for a window
// that a popup or a modal dialog has taken the pointer from.
class LostLeaves : public QObject
{
public:
    explicit LostLeaves(QWidget *widget) : widget_(widget) { widget->installEventFilter(this); }
    ~LostLeaves() override
    {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Leave; }

private:
    QPointer<QWidget> widget_;
};

// Acts on the next modal window once it shows, from inside its modal loop. Keep it alive
// until the modal loop has returned.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(QWidget *modal)> answer) : answer_(std::move(answer))
    {
        connect(&poll_, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible())
                return;
            poll_.stop();
            answered_ = true;
            answer_(modal);
        });
        poll_.start(5);
    }
    bool Answered() const { return answered_; }

private:
    std::function<void(QWidget *)> answer_;
    QTimer poll_;
    bool answered_ = false;
};
