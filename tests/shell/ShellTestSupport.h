#pragma once

#include "app/Option.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "tests/support/TemporaryHome.h"

#include <functional>
#include <memory>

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
