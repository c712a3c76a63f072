/*
 * Shows a small progress window while a BatchPlan runs on one QThread through RunBatch, one photo
 * at a time. The first showEvent starts the thread. The runner's photoDone reports are queued to
 * this object's thread, where PhotoReported moves the bar on and ShowPhoto names the next photo.
 * The atomic m_stop is shared with the runner through stopAsked. Stop sets it, and done and the
 * destructor set it and then wait in EndRunner, so the thread, whose lambda captures this, ends
 * before the window does. The runner writes m_totals, which is read only after the thread has
 * ended.
 */
#include "batch/Unit_convert_beside.h"

#include "app/Option.h"
#include "convert/FileNames.h"
#include "i18n/Language.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/WindowDragger.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QThread>

#include <utility>

TForm_convert_beside::TForm_convert_beside(QWidget *owner, BatchPlan plan, int skipped)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_plan(std::move(plan)), m_skipped(skipped)
{
    setFixedSize(551, 277);
    setFont(SkinFont(11));

    Image_back = MakeBackground(this, size());
    Label_caption = MakeLabel(this, QRect(55, 15, 305, 16), 14, true);
    SetTextColour(Label_caption, Qt::white);
    Image_close = new PictureButton(QStringLiteral("right"), this);
    Image_close->setGeometry(507, 0, 44, 43);
    Label_photo = MakeLabel(this, QRect(25, 164, 501, 18), 13, false, Qt::AlignHCenter | Qt::AlignTop);
    Label_skipped = MakeLabel(this, QRect(25, 186, 501, 18), 13, false, Qt::AlignHCenter | Qt::AlignTop);
    Label_L1 = MakeLabel(this, QRect(25, 215, 162, 18), 13);
    Label_info = MakeLabel(this, QRect(193, 215, 120, 19), 13);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(25, 235, 407, 17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                               "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                                    .arg(Css(clSkinTrack), Css(clSkinGreen)));
    Image_stop = new PictureButton(QStringLiteral("stop"), this);
    Image_stop->setGeometry(441, 222, 79, 30);
    Label_ok = MakeLabel(this, QRect(447, 228, 66, 18), 14, false, Qt::AlignCenter);
    Image_stop->AttachLabel(Label_ok, PictureButton::LabelColour::FollowsState);
    setTabOrder(Image_stop, Image_close);
    connect(Image_stop, &PictureButton::clicked, this, [this] { Stop(); });
    connect(Image_close, &PictureButton::clicked, this, [this] { Stop(); });

    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(Image_back);
    dragger->AddHandle(Label_caption);

    LoadCaptions();
    // Example: a plan of 8 photos gives a range of 0 to 8, and the label starts at "0/8".
    ProgressBar1->setRange(0, int(m_plan.photos.size()));
    ProgressBar1->setValue(0);
    Label_info->setText(QString::asprintf("0/%d", int(m_plan.photos.size())));
    ShowPhoto();
    Option::LoadBitmapResource(Image_back, QStringLiteral("PngImage_6"));
    Image_close->ShowNormal();
    Image_stop->ShowNormal();
    Image_stop->setFocus(Qt::OtherFocusReason);
    // Without an owner the window is centred on the primary screen's free area instead.
    if (owner == nullptr) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

// The thread's lambda uses this, so it is stopped and waited for before any member goes away.
TForm_convert_beside::~TForm_convert_beside()
{
    m_stop = true;
    EndRunner();
}

void TForm_convert_beside::LoadCaptions()
{
    const QString path = LanguageFilePath(theOption->lang);
    Label_caption->setText(ReadCaption(QStringLiteral("convert_beside"), QStringLiteral("L0"), QString(), path));
    Label_L1->setText(ReadCaption(QStringLiteral("converting"), QStringLiteral("L1"), QString(), path));
    Label_ok->setText(ReadCaption(QStringLiteral("button"), QStringLiteral("STOP"), QString(), path));
    Image_close->setAccessibleName(ReadCaption(QStringLiteral("button"), QStringLiteral("close"), QString(), path));
    Label_skipped->setText(
        ReadCaption(QStringLiteral("convert_beside"), QStringLiteral("Skipped"), QString(), path).arg(m_skipped));
    Label_skipped->setVisible(m_skipped > 0);
    for (QLabel *label : {Label_photo, Label_skipped, Label_L1, Label_info})
        SetTextColour(label, clSkinGrey);
    SetTextColour(Label_ok, clSkinGreen);
}

void TForm_convert_beside::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show starts the runner; a later show finds m_runner set and leaves it alone.
    if (!m_runner)
        Start();
}

void TForm_convert_beside::Start()
{
    BatchControl control;
    // With one photo at a time, the photo after those reported is the one under way, which
    // ShowPhoto relies on.
    control.jobs = 1;
    // This is called on the runner's thread, so it reads the atomic and touches nothing else.
    control.stopAsked = [this] { return m_stop.load(); };
    BatchReport report;
    // photoDone also runs on the runner's thread. It ignores the index and the outcome and queues
    // a call, so the widgets are changed only on this object's thread.
    report.photoDone = [this](qsizetype, const PhotoOutcome &) {
        QMetaObject::invokeMethod(
            this, [this] { PhotoReported(); }, Qt::QueuedConnection);
    };
    // control and report are copied into the thread's lambda; m_totals is written there and must
    // not be read until the thread has finished.
    m_runner.reset(QThread::create([this, control, report] { m_totals = RunBatch(m_plan, control, report); }));
    // Closed once the runner has ended and its last reports have arrived.
    connect(
        m_runner.get(), &QThread::finished, this, [this] { accept(); }, Qt::QueuedConnection);
    m_runner->start();
}

void TForm_convert_beside::PhotoReported()
{
    // Reports are counted as they arrive, not by index: 3 reports of 8 show "3/8" and a bar at 3.
    ++m_reported;
    ProgressBar1->setValue(m_reported);
    Label_info->setText(QString::asprintf("%d/%d", m_reported, ProgressBar1->maximum()));
    ShowPhoto();
}

void TForm_convert_beside::ShowPhoto()
{
    // Past the last photo the name and the tooltip are empty, so a finished run names no photo.
    const bool more = m_reported < m_plan.photos.size();
    const QString path = more ? PathText(m_plan.photos[m_reported]) : QString();
    const QString name = more ? PathText(FileNameOf(m_plan.photos[m_reported])) : QString();
    // A long name is cut in the middle to fit the label; the full path is in the tooltip.
    Label_photo->setText(QFontMetrics(Label_photo->font()).elidedText(name, Qt::ElideMiddle, Label_photo->width()));
    Label_photo->setToolTip(path);
}

void TForm_convert_beside::Stop()
{
    // Stop does not close the window. It disables the button, so a second press changes nothing,
    // and the window closes through accept when the thread finishes.
    m_stop = true;
    Image_stop->setEnabled(false);
}

void TForm_convert_beside::done(int result)
{
    // Closing stops the photos not yet started; the window goes once the runner has ended.
    m_stop = true;
    // Every way of closing goes through here, whether accept when the runner finishes or Escape,
    // so the runner has ended before the dialog returns.
    EndRunner();
    QDialog::done(result);
}

void TForm_convert_beside::EndRunner()
{
    // A window that was never shown has no runner to wait for.
    if (!m_runner)
        return;
    if (!m_runner->isFinished()) {
        // A local loop waits instead of blocking, so queued reports and repaints are still handled
        // while user input is held back.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QEventLoop loop;
        connect(m_runner.get(), &QThread::finished, &loop, &QEventLoop::quit);
        // Checked again after connecting: a thread that ended between the first check and the
        // connect has already sent finished, and the loop would never quit.
        if (!m_runner->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        QApplication::restoreOverrideCursor();
    }
    // finished is emitted from the ending thread, so wait() is still needed to be sure it has
    // fully returned; on a finished thread it returns at once.
    m_runner->wait();
}
