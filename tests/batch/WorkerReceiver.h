#pragma once

#include "batch/ThreadBatchConvert.h"

#include <QEvent>
#include <QList>
#include <QObject>

// Stands in for the progress dialog: records every BatchFileDoneEvent in arrival order.
class Receiver : public QObject
{
public:
    QList<bool> results;

    bool event(QEvent *event) override
    {
        if (event->type() != BatchFileDoneEvent::WM_BATCH_FILE_DONE)
            return QObject::event(event);
        results.append(static_cast<BatchFileDoneEvent *>(event)->converted);
        return true;
    }
};
