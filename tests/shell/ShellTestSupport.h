#pragma once

#include "app/Option.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Points HOME and the XDG folders at a temporary folder, so the settings file and the
// instance lock of a test never touch the user's own.
inline void UseTemporaryHome(const QTemporaryDir &home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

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
