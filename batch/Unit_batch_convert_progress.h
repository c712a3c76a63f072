#pragma once

#include "batch/ThreadBatchConvert.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>

#include <memory>

class PictureButton;
class QLabel;
class QProgressBar;
class QKeyEvent;
class QTimer;

// Runs the batch: starts the worker with the order once it shows, counts the worker's
// reports on a bar, and stops the worker when all photos are reported, or after the stop
// question, which the stop button, the cross and Escape ask alike. The worker never outlives it; when
// it has ended, its counts and failures are in the context for the finish dialog.
class TForm_batch_convert_progress : public QDialog
{
    Q_OBJECT
public:
    TForm_batch_convert_progress(QWidget *owner, BatchOrder order);
    ~TForm_batch_convert_progress() override;

    QLabel *Image_back = nullptr;
    QLabel *Label_caption = nullptr;
    PictureButton *Image_close = nullptr;
    QLabel *Label_L1 = nullptr;
    QLabel *Label_info = nullptr;
    QLabel *Label_photo = nullptr; // the photo being converted
    QLabel *Label_time = nullptr; // the time left, once a few photos have shown the pace
    QProgressBar *ProgressBar1 = nullptr;
    PictureButton *Image_stop = nullptr;
    QLabel *Label_ok = nullptr;
    QTimer *Timer1 = nullptr;

    // How long the photos not yet reported will take, at the pace of those that were;
    // "m:ss", or "h:mm:ss" from an hour on.
    static QString TimeLeftText(qint64 elapsedMs, int done, int total);

    // The running worker, or null.
    ThreadBatchConvert *Worker() const { return FWorker.get(); }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;

private:
    void LoadCaptions();
    void Timer1Timer();
    void StepProgress();
    void StopWorker();
    void EndWorker(bool requestStop);
    void Image_closeClick(PictureButton *sender);
    void AskStop();
    void FormClose();

    void ShowPhoto();

    const BatchOrder m_order;
    std::unique_ptr<ThreadBatchConvert> FWorker;
    bool m_asking = false; // the stop question is open
    // The batch as the worker takes it, from the front, one report per photo.
    QStringList m_photos;
    QString m_timeLeftCaption;
    QElapsedTimer m_running;
    qint64 m_pausedMs = 0; // while the stop question was open
};
