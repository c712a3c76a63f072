#pragma once

#include "batch/ThreadBatchConvert.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

// Holds every batch worker just before it converts one chosen photo, until the test opens
// the gate; the worker counts as converting meanwhile. Other photos pass at once. The gate
// opens when it goes, so a failing test never leaves a worker waiting.
class PhotoGate
{
public:
    explicit PhotoGate(const QString &heldPhoto) : m_state(std::make_shared<State>())
    {
        m_state->heldPhoto = heldPhoto;
        ThreadBatchConvert::SetPhotoHold([state = m_state](const QString &photo) { state->Pass(photo); });
    }
    ~PhotoGate()
    {
        Open();
        ThreadBatchConvert::SetPhotoHold({});
    }
    PhotoGate(const PhotoGate &) = delete;
    PhotoGate &operator=(const PhotoGate &) = delete;

    // Whether a worker waits at the gate now.
    bool Holding() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->holding;
    }

    void Open()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->opened.notify_all();
    }

    // The photos workers have come to, in order, held or not.
    QStringList Reached() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->reached;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable opened;
        QString heldPhoto;
        QStringList reached;
        bool holding = false;
        bool open = false;

        void Pass(const QString &photo)
        {
            std::unique_lock lock(mutex);
            reached.append(photo);
            if (photo != heldPhoto)
                return;
            holding = true;
            opened.wait(lock, [this] { return open; });
            holding = false;
        }
    };
    std::shared_ptr<State> m_state;
};
