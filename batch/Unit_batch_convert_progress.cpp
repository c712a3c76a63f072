#include "batch/Unit_batch_convert_progress.h"

#include "app/Option.h"
#include "batch/ThreadBatchConvert.h"
#include "batch/Unit_convert_stop.h"
#include "i18n/Language.h"
#include "shell/MessageDialog.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/WindowDragger.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {

const char *const kBarStyle = R"(
QProgressBar { background: #e6eae8; border: none; border-radius: 4px; }
QProgressBar::chunk { background: #66cb22; border-radius: 4px; }
)";

} // namespace

TForm_batch_convert_progress::TForm_batch_convert_progress(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFixedSize(551, 277);
    setFont(SkinFont(11));

    Image_back = MakeBackground(this, size());
    Label_caption = MakeLabel(this, QRect(55, 15, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);
    Image_close = new PictureButton(QStringLiteral("right"), this);
    Image_close->setGeometry(507, 0, 44, 43);
    Label_L1 = MakeLabel(this, QRect(25, 215, 162, 18), 13);
    Label_info = MakeLabel(this, QRect(193, 215, 73, 19), 13);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(25, 235, 407, 17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setStyleSheet(QLatin1String(kBarStyle));
    Image_stop = new PictureButton(QStringLiteral("stop"), this);
    Image_stop->setGeometry(441, 222, 79, 30);
    Label_ok = MakeLabel(this, QRect(447, 228, 66, 18), 14, false, Qt::AlignCenter);
    Image_stop->AttachLabel(Label_ok, PictureButton::LabelColour::FollowsState);
    // The title bar's cross comes after the dialog's own button.
    setTabOrder(Image_stop, Image_close);
    for (PictureButton *button : {Image_close, Image_stop})
        connect(button, &PictureButton::clicked, this, [this, button] { Image_closeClick(button); });

    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(Image_back);
    dragger->AddHandle(Label_caption);

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    LoadCaptions();
    Label_info->clear();
    ProgressBar1->setRange(0, theOption->totalCount);
    ProgressBar1->setValue(0);
    Option::LoadPngResource(Image_back, QStringLiteral("PngImage_6"));
    Image_close->ShowNormal();
    Image_stop->ShowNormal();
    CentreOverOwner(this, owner);
    // Ticks once the modal loop runs, with the dialog on screen.
    Timer1->start();
}

TForm_batch_convert_progress::~TForm_batch_convert_progress()
{
    FormClose();
}

void TForm_batch_convert_progress::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    Label_caption->setText(ReadCaption(QStringLiteral("converting"), QStringLiteral("L0"), QString(), path));
    Label_L1->setText(ReadCaption(QStringLiteral("converting"), QStringLiteral("L1"), QString(), path));
    Label_ok->setText(ReadCaption(QStringLiteral("button"), QStringLiteral("STOP"), QString(), path));
    Image_close->setAccessibleName(ReadCaption(QStringLiteral("button"), QStringLiteral("close"), QString(), path));
    SetTextColour(Label_L1, clSkinGrey);
    SetTextColour(Label_info, clSkinGrey);
    SetTextColour(Label_ok, clSkinGreen);
}

void TForm_batch_convert_progress::Timer1Timer()
{
    Timer1->stop();
    if (FWorker || !isVisible())
        return;
    FWorker = std::make_unique<ThreadBatchConvert>(true, this);
    FWorker->start();
}

bool TForm_batch_convert_progress::event(QEvent *event)
{
    if (event->type() == BatchFileDoneEvent::WM_BATCH_FILE_DONE) {
        StepProgress();
        return true;
    }
    return QDialog::event(event);
}

void TForm_batch_convert_progress::StepProgress()
{
    const int position = ProgressBar1->value() + 1;
    ProgressBar1->setValue(position);
    Label_info->setText(QString::asprintf("%d/%d", ProgressBar1->value(), ProgressBar1->maximum()));
    if (ProgressBar1->value() == ProgressBar1->maximum()) {
        StopWorker();
        // With the stop question open, the dialog closes once it has been answered.
        if (!m_asking)
            close();
    }
}

void TForm_batch_convert_progress::StopWorker()
{
    EndWorker(true);
}

void TForm_batch_convert_progress::FormClose()
{
    EndWorker(false);
}

void TForm_batch_convert_progress::EndWorker(bool requestStop)
{
    // Taken out first, so a report that arrives while we wait finds no worker to stop.
    std::unique_ptr<ThreadBatchConvert> worker = std::move(FWorker);
    if (!worker)
        return;
    if (requestStop)
        worker->RequestStop();
    worker->requestInterruption();
    if (!worker->isFinished()) {
        // The worker finishes its photo first, and a stopped one-PDF batch still writes its
        // document: keep the windows painted meanwhile, and take no clicks or keys.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QEventLoop loop;
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        if (!worker->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        QApplication::restoreOverrideCursor();
    }
    worker->wait();
}

void TForm_batch_convert_progress::Image_closeClick(PictureButton *sender)
{
    if (sender == Image_close) {
        StopWorker();
        close();
        return;
    }
    if (FWorker)
        FWorker->SetPause(true);
    uint8_t confirmed = 0;
    {
        TForm_convert_stop question(this);
        m_asking = true;
        question.exec();
        m_asking = false;
        confirmed = question.Confirmed;
    }
    if (confirmed == 1 || ProgressBar1->value() == ProgressBar1->maximum()) {
        StopWorker();
        close();
    } else if (FWorker) {
        FWorker->SetPause(false);
    }
}

void TForm_batch_convert_progress::done(int result)
{
    FormClose();
    QDialog::done(result);
}
