/*
 * Shows a modal progress dialog for a batch and owns its worker thread. The worker is made on the
 * first timer tick, once the dialog is on screen. Each BatchFileDoneEvent it posts moves the bar
 * and updates the count, the next photo's name and the time left. Stop, Escape and the title bar's
 * cross pause the worker and ask first. Reaching the end, a confirmed stop and closing the dialog
 * all go through EndWorker, which waits for the thread while keeping windows painted and copies
 * its totals into theOption.
 */
#include "batch/Unit_batch_convert_progress.h"

#include "app/Option.h"
#include "batch/Unit_convert_stop.h"
#include "i18n/Language.h"
#include "shell/MessageDialog.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/WindowDragger.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <utility>

namespace {

QString BarStyle()
{
    return QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                          "QProgressBar::chunk { background: %2; border-radius: 4px; }")
        .arg(Css(clSkinTrack), Css(clSkinGreen));
}

// The pace is worth showing once it rests on a few photos.
constexpr int kPhotosBeforeTimeLeft = 3;

} // namespace

TForm_batch_convert_progress::TForm_batch_convert_progress(QWidget *owner, BatchOrder order)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_order(std::move(order))
{
    // The widgets below are placed by fixed pixel positions within this size.
    setFixedSize(551, 277);
    setFont(SkinFont(11));

    Image_back = MakeBackground(this, size());
    Label_caption = MakeLabel(this, QRect(55, 15, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);
    Image_close = new PictureButton(QStringLiteral("right"), this);
    Image_close->setGeometry(507, 0, 44, 43);
    Label_L1 = MakeLabel(this, QRect(25, 215, 162, 18), 13);
    Label_info = MakeLabel(this, QRect(193, 215, 73, 19), 13);
    Label_photo = MakeLabel(this, QRect(25, 170, 501, 18), 13, false, Qt::AlignHCenter | Qt::AlignTop);
    Label_time = MakeLabel(this, QRect(272, 215, 160, 19), 13, false, Qt::AlignRight | Qt::AlignTop);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(25, 235, 407, 17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setStyleSheet(BarStyle());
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
    // The timer fires once; Timer1Timer stops it at its first tick.
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    LoadCaptions();
    Label_info->clear();
    // Taken before the worker removes anything from the queue, so the bar's value is the index of
    // the photo being converted.
    m_photos = theOption->fileList;
    // The bar's maximum is the option's total count, not this list's length; ShowPhoto guards the
    // index.
    ProgressBar1->setRange(0, theOption->totalCount);
    ProgressBar1->setValue(0);
    ShowPhoto();
    m_running.start(); // again when the worker starts
    Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_6"));
    Image_close->ShowNormal();
    Image_stop->ShowNormal();
    CentreOverOwner(this, owner);
    // Ticks once the modal loop runs, with the dialog on screen.
    Timer1->start();
}

TForm_batch_convert_progress::~TForm_batch_convert_progress()
{
    // Harmless when the worker has already ended, since EndWorker then finds none.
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
    SetTextColour(Label_photo, clSkinGrey);
    SetTextColour(Label_time, clSkinGrey);
    m_timeLeftCaption = ReadCaption(QStringLiteral("converting"), QStringLiteral("TimeLeft"), QString(), path);
    SetTextColour(Label_ok, clSkinGreen);
}

void TForm_batch_convert_progress::Timer1Timer()
{
    Timer1->stop();
    // Only one worker is ever made per dialog, and none before the dialog is shown.
    if (FWorker || !isVisible())
        return;
    // Made suspended so the clock restarts just before the thread starts, leaving the dialog's
    // setup out of the pace.
    FWorker = std::make_unique<ThreadBatchConvert>(true, this, m_order);
    m_running.restart();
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
    ShowPhoto();
    // The time left shows from the third photo until the last; at the last it is cleared.
    if (position >= kPhotosBeforeTimeLeft && position < ProgressBar1->maximum())
        Label_time->setText(
            m_timeLeftCaption.arg(TimeLeftText(m_running.elapsed() - m_pausedMs, position, ProgressBar1->maximum())));
    else
        Label_time->clear();
    if (ProgressBar1->value() == ProgressBar1->maximum()) {
        // The worker has reported every photo, so the stop only ends its idle loop.
        StopWorker();
        // With the stop question open, the dialog closes once it has been answered.
        if (!m_asking)
            close();
    }
}

void TForm_batch_convert_progress::ShowPhoto()
{
    const int next = ProgressBar1->value();
    // Past the list's end the name and tooltip are emptied.
    const QString path = next >= 0 && next < m_photos.size() ? m_photos[next] : QString();
    const QString name = QFileInfo(path).fileName();
    Label_photo->setText(QFontMetrics(Label_photo->font()).elidedText(name, Qt::ElideMiddle, Label_photo->width()));
    Label_photo->setToolTip(path);
}

QString TForm_batch_convert_progress::TimeLeftText(qint64 elapsedMs, int done, int total)
{
    // Guards the division below and answers 0:00 when nothing is left.
    if (done <= 0 || total <= done)
        return QStringLiteral("0:00");
    // Rounded up, so the last seconds do not read 0:00.
    const qint64 seconds = (elapsedMs * (total - done) / done + 999) / 1000;
    if (seconds >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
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
    // Waiting in a local loop, not in wait(), lets the worker's posted events and repaints still
    // be handled.
    if (!worker->isFinished()) {
        // The worker finishes its photo first, and a stopped one-PDF batch still writes its
        // document: keep the windows painted meanwhile, and take no clicks or keys.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QEventLoop loop;
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        // Checked again after connecting, so a finish between the first check and the connect
        // cannot leave the loop waiting for a signal that already came.
        if (!worker->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        QApplication::restoreOverrideCursor();
    }
    // Returns once run has fully returned, so the totals are read only after the worker thread has
    // ended.
    worker->wait();
    const BatchTotals &totals = worker->Totals();
    theOption->succeededCount = totals.converted;
    theOption->failedCount = totals.failed;
    theOption->failedPhotos = totals.failures;
    theOption->scaledPhotos = totals.scaledToFit;
    theOption->notConvertedCount = totals.notConverted;
}

void TForm_batch_convert_progress::keyPressEvent(QKeyEvent *event)
{
    // Escape would end the batch without a word; it asks as Stop does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // With the question already open, a second Escape is ignored rather than opening another.
        if (!m_asking)
            AskStop();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm_batch_convert_progress::Image_closeClick(PictureButton *)
{
    // The title bar's cross asks as Stop does.
    AskStop();
}

void TForm_batch_convert_progress::AskStop()
{
    // Paused so the batch waits while the question is open.
    if (FWorker)
        FWorker->SetPause(true);
    uint8_t confirmed = 0;
    QElapsedTimer asking;
    asking.start();
    {
        TForm_convert_stop question(this);
        // While set, a finished batch does not close the dialog from under the question, and
        // Escape does not ask again.
        m_asking = true;
        question.exec();
        m_asking = false;
        confirmed = question.Confirmed;
    }
    m_pausedMs += asking.elapsed(); // the batch waited, so the pace leaves this out
    // A batch that finished while the question was open closes whatever the answer.
    if (confirmed == 1 || ProgressBar1->value() == ProgressBar1->maximum()) {
        StopWorker();
        close();
    } else if (FWorker) {
        FWorker->SetPause(false);
    }
}

void TForm_batch_convert_progress::done(int result)
{
    // Closing the dialog ends in done, so the worker is ended and the totals written before the
    // modal loop returns.
    FormClose();
    QDialog::done(result);
}
