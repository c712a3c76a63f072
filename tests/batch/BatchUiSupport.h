#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts once on the next modal window of type T, from inside its modal loop. Keep it alive
// until that loop has returned.
template <typename T> class AnswerWhen : public QObject
{
public:
    explicit AnswerWhen(std::function<void(T *)> answer) : m_answer(std::move(answer))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            T *modal = qobject_cast<T *>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible())
                return;
            m_poll.stop();
            m_answered = true;
            m_answer(modal);
        });
        m_poll.start(2);
    }
    bool Answered() const { return m_answered; }

private:
    std::function<void(T *)> m_answer;
    QTimer m_poll;
    bool m_answered = false;
};
