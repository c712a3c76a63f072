/*
 * Shows one photo of a list over the screen's free area and steps through the list with the arrow
 * keys. Each photo is decoded on a one-thread pool, so the window stays responsive. Show resets
 * the labels and starts a decode. The watcher's finished signal then calls Loaded, which fills in
 * the picture and its details, or the failure text. FitPicture scales the kept full-size image
 * into the photo label. resizeEvent lays out the close button and the info row, then refits the
 * picture.
 */
#include "batch/Unit_photo_view.h"

#include "app/Option.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "convert/FileNames.h"
#include "i18n/Language.h"
#include "shell/PictureButton.h"
#include "shell/Skin.h"
#include "shell/WindowDragger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Heights of the title strip at the top and the info row at the bottom; the photo area lies
// between them.
constexpr int kTitleHeight = 43;
constexpr int kInfoHeight = 44;
const QColor kStage(32, 35, 34);

} // namespace

TForm_photo_view::TForm_photo_view(QWidget *owner, const QStringList &photos, int current)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_photos(photos)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kStage);
    setPalette(palette);

    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setStyleSheet(QStringLiteral("#strip { background: %1; }").arg(Css(clSkinStrip)));
    strip->setGeometry(0, 0, width(), kTitleHeight);
    Label_caption = MakeLabel(this, QRect(16, 13, 400, 18), 14, true);
    SetTextColour(Label_caption, Qt::white);
    Image_x = new PictureButton(QStringLiteral("right"), this);
    Image_x->SetFocusMarkColour(Qt::white);
    connect(Image_x, &PictureButton::clicked, this, &QDialog::reject);

    Label_photo = new QLabel(this);
    Label_photo->setAlignment(Qt::AlignCenter);
    Label_photo->setFont(SkinFont(16));
    Label_photo->setWordWrap(true);
    SetTextColour(Label_photo, QColor(220, 224, 222));
    const auto infoLabel = [this] {
        QLabel *label = MakeLabel(this, QRect(0, 0, 10, 18), 14);
        SetTextColour(label, QColor(220, 224, 222));
        return label;
    };
    Label_size = infoLabel();
    Label_taken = infoLabel();
    Label_camera = infoLabel();
    Label_position = infoLabel();
    Label_position->setAlignment(Qt::AlignRight | Qt::AlignTop);

    auto *dragger = new WindowDragger(this);
    dragger->AddHandle(strip);
    dragger->AddHandle(Label_caption);

    // With one thread, decodes run one at a time, and the clear() in Show can drop a decode that
    // is queued but not yet started.
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<Viewed>::finished, this, &TForm_photo_view::Loaded);
    Image_x->setAccessibleName(ReadCaption(QStringLiteral("button"), QStringLiteral("close"), QStringLiteral("Close"),
                                           LanguageFilePath(theOption->lang)));
    Image_x->ShowNormal();

    // The screen's free area, whatever the owner's size.
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a fixed 1024 by 768 area is used.
    setGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768));
    strip->resize(width(), kTitleHeight);
    // A start index out of range is clamped to the first or last photo; for example, 7 in a list
    // of 5 shows the fifth.
    Show(qBound(0, current, int(m_photos.size()) - 1));
}

TForm_photo_view::~TForm_photo_view()
{
    // Disconnecting first keeps a decode that ends during destruction from calling Loaded. Queued
    // decodes are dropped, and waitForDone blocks until the running one returns.
    m_watcher.disconnect(this);
    m_pool.clear();
    m_pool.waitForDone();
}

QString TForm_photo_view::Caption(const char *key) const
{
    return ReadCaption(QStringLiteral("photo_view"), QLatin1String(key), QString(), LanguageFilePath(theOption->lang));
}

void TForm_photo_view::Show(int index)
{
    // Steps past either end, such as Left on the first photo, are ignored, so the list does not
    // wrap.
    if (index < 0 || index >= m_photos.size())
        return;
    m_current = index;
    const QString path = m_photos[index];
    Label_caption->setText(QFileInfo(path).fileName());
    Label_caption->setToolTip(path);
    Label_position->setText(Caption("Position").arg(index + 1).arg(m_photos.size()));
    // The old picture and details are cleared at once, so a new caption never shows beside the
    // previous photo.
    Label_photo->setPixmap({});
    Label_photo->setText(Caption("Loading"));
    for (QLabel *label : {Label_size, Label_taken, Label_camera})
        label->clear();
    m_picture = {};
    m_loading = true;
    const uint32_t decoder = theOption->decoderHandle;
    const QByteArray photo = PathBytes(path);
    // A step made while a photo loads leaves that one to finish unseen.
    m_pool.clear();
    // The decoder handle and path bytes are captured by value, so the task reads no dialog state
    // while it runs.
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [decoder, photo] {
        Viewed viewed;
        viewed.outcome = PhotoForViewing(decoder, photo, &viewed.picture, &viewed.details);
        return viewed;
    }));
}

void TForm_photo_view::Loaded()
{
    // A future that was cancelled or holds no result is ignored, and m_loading stays true.
    if (m_watcher.future().isCanceled() || m_watcher.future().resultCount() == 0)
        return;
    const Viewed viewed = m_watcher.result();
    m_loading = false;
    const QString language = LanguageFilePath(theOption->lang);
    // On failure m_picture stays null, the detail labels stay empty, and the label says why.
    if (!viewed.outcome.Converted()) {
        Label_photo->setText(Caption("NotShown").arg(FailureCaption(viewed.outcome, language)));
        return;
    }
    m_picture = viewed.picture;
    Label_size->setText(Caption("PixelSize").arg(m_picture.width()).arg(m_picture.height()));
    // An EXIF-style stamp such as 2021:06:05 14:30:12 shows as 2021-06-05 14:30; any other text is
    // shown as it stands.
    const QDateTime taken = QDateTime::fromString(viewed.details.taken, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    const QString takenText =
        taken.isValid() ? taken.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : viewed.details.taken;
    Label_taken->setText(takenText.isEmpty() ? QString() : Caption("Taken").arg(takenText));
    Label_camera->setText(viewed.details.camera.isEmpty() ? QString() : Caption("Camera").arg(viewed.details.camera));
    FitPicture();
}

void TForm_photo_view::FitPicture()
{
    const int infoTop = height() - kInfoHeight;
    // At a height of 768, infoTop is 724, so the area starts at 51 and is 724-43-16=665 tall.
    Label_photo->setGeometry(8, kTitleHeight + 8, width() - 16, infoTop - kTitleHeight - 16);
    if (m_picture.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    // Scaled in device pixels and never beyond the photo's own size, so small photos are not
    // enlarged. For example, 4000x3000 into a 1000x665 label at ratio 2 fits 2000x1330 and gives
    // 1773x1330.
    QImage shown = m_picture.scaled((Label_photo->size() * ratio).boundedTo(m_picture.size()), Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation);
    shown.setDevicePixelRatio(ratio);
    Label_photo->setPixmap(QPixmap::fromImage(shown));
}

void TForm_photo_view::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Image_x->setGeometry(width() - 44, 0, 44, 43);
    Label_caption->resize(width() - 80, Label_caption->height());
    const int infoTop = height() - kInfoHeight + 13;
    // Size, date and camera side by side in equal shares; the position at the right.
    const int share = (width() - 220) / 3;
    int x = 16;
    for (QLabel *label : {Label_size, Label_taken, Label_camera}) {
        label->setGeometry(x, infoTop, share, 20);
        x += share;
    }
    Label_position->setGeometry(width() - 196, infoTop, 180, 20);
    FitPicture();
}

void TForm_photo_view::keyPressEvent(QKeyEvent *event)
{
    // Only plain or keypad arrows step; with Shift, Ctrl or Alt held, the key goes to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Left) {
            Show(m_current - 1);
            return;
        }
        if (event->key() == Qt::Key_Right) {
            Show(m_current + 1);
            return;
        }
    }
    QDialog::keyPressEvent(event); // Escape closes
}
