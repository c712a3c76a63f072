#pragma once

#include "convert/BatchRun.h"

#include <QDialog>

#include <atomic>
#include <memory>

class PictureButton;
class QLabel;
class QProgressBar;
class QThread;

// The small window of a conversion started from the file manager, without the main window:
// the photo being converted, how many are done, how many were skipped as converted before,
// and Stop. It runs the plan through the batch runner once it shows and closes itself when
// every photo is reported; Stop or the cross let the photos under way finish and start no
// other. Totals() tells what became of the photos once it has closed.
class TForm_convert_beside : public QDialog
{
    Q_OBJECT
public:
    TForm_convert_beside(QWidget *owner, BatchPlan plan, int skipped);
    ~TForm_convert_beside() override;

    const BatchTotals &Totals() const { return m_totals; }

    QLabel *Image_back = nullptr;
    QLabel *Label_caption = nullptr;
    PictureButton *Image_close = nullptr;
    QLabel *Label_photo = nullptr; // the photo being converted
    QLabel *Label_L1 = nullptr;
    QLabel *Label_info = nullptr; // photos reported of those to convert
    QLabel *Label_skipped = nullptr; // photos converted before, left alone
    QProgressBar *ProgressBar1 = nullptr;
    PictureButton *Image_stop = nullptr;
    QLabel *Label_ok = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void LoadCaptions();
    void Start();
    void PhotoReported();
    void ShowPhoto();
    void Stop();
    void EndRunner();

    const BatchPlan m_plan;
    const int m_skipped;
    BatchTotals m_totals; // the runner's thread's until it has ended
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_runner;
    int m_reported = 0;
};
