/*
 * Makes and keeps the batch list's small pictures. Picture answers from the cache when it can;
 * otherwise it queues a job keyed by path, size and modification time and starts jobs up to the
 * pool's limit, latest request first. Each job decodes on a pool thread, boxes a successful result
 * and queues Finished back onto this object's thread, which stores the entry, trims the cache by
 * least recent use and emits Made. Stop empties the queue and waits for running jobs; results
 * arriving afterwards are dropped.
 */
#include "batch/ThumbnailCache.h"

#include "convert/FileNames.h"
#include "convert/PhotoGlance.h"

#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

// The picture centred in a transparent square, so every row's picture takes the same room
// and the names beside them line up.
QImage Boxed(const QImage &picture, int side, qreal pixelRatio)
{
    QImage box(side, side, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    {
        QPainter painter(&box);
        // Integer halves centre the photo: a 64-high picture in a 96 box is drawn 16 pixels down.
        painter.drawImage((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
    }
    // The box then paints at kSide device-independent pixels whatever the screen's scale.
    box.setDevicePixelRatio(pixelRatio);
    return box;
}

} // namespace

ThumbnailCache::ThumbnailCache(uint32_t decoder, qreal pixelRatio, QObject *parent)
    : QObject(parent), m_decoder(decoder), m_pixelRatio(pixelRatio)
{
    // Each photo's tiles already use both cores; a second thread keeps small photos and
    // file reads from waiting behind a large one.
    m_pool.setMaxThreadCount(std::min(2, std::max(1, QThread::idealThreadCount())));
    m_damaged = DamagedPicture(pixelRatio);
    // Rounded to whole pixels: kSide 48 at a ratio of 1.25 gives 60.
    const int side = int(kSide * pixelRatio + 0.5);
    m_pending = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_pending.fill(Qt::transparent);
    {
        QPainter painter(&m_pending);
        // Drawn in device-independent pixels, so the frame sits inside the 48 box at any scale.
        painter.scale(pixelRatio, pixelRatio);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(238, 240, 239));
        painter.drawRoundedRect(QRectF(4, 8, 40, 32), 3, 3);
    }
    m_pending.setDevicePixelRatio(pixelRatio);
}

ThumbnailCache::~ThumbnailCache()
{
    Stop();
}

void ThumbnailCache::Stop()
{
    m_stopped = true;
    m_queue.clear();
    m_pool.waitForDone();
}

QString ThumbnailCache::KeyOf(const QString &path, qint64 bytes, qint64 modified)
{
    // A change of size or modification time gives a new key, so a picture of the file's old
    // content is not found again.
    return QStringLiteral("%1\n%2\n%3").arg(path).arg(bytes).arg(modified);
}

QImage ThumbnailCache::Picture(const QString &path, qint64 bytes, qint64 modified, int row)
{
    const QString key = KeyOf(path, bytes, modified);
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        // Each use takes a fresh, higher count; Trim drops the lowest.
        found->lastUse = ++m_uses;
        // A photo that failed to decode shows the shared damaged picture, not its own empty image.
        return found->outcome.Converted() ? found->picture : m_damaged;
    }
    // Once stopped, nothing new is queued and a null picture comes back.
    if (m_stopped || m_asked.contains(key)) {
        // Asked again: it is in view again, so it moves to the front of the queue.
        const auto queued =
            std::find_if(m_queue.begin(), m_queue.end(), [&](const Job &job) { return job.key == key; });
        // StartJobs takes from the back, so moving the job there makes it the next one started; a
        // job already there, or already under way and so not found, stays put.
        if (queued != m_queue.end() && queued + 1 != m_queue.end()) {
            Job job = *queued;
            job.row = row;
            m_queue.erase(queued);
            m_queue.push_back(std::move(job));
        }
        return {};
    }
    m_asked.insert(key);
    m_queue.push_back({key, path, row});
    // The oldest requests are forgotten and their keys freed, so a row that comes back into view
    // can ask again.
    while (int(m_queue.size()) > kQueued) {
        m_asked.remove(m_queue.front().key);
        m_queue.pop_front();
    }
    StartJobs();
    return {};
}

PhotoOutcome ThumbnailCache::Failure(const QString &path, qint64 bytes, qint64 modified) const
{
    const auto found = m_entries.constFind(KeyOf(path, bytes, modified));
    // A default outcome stands for a photo not made yet or not known to the cache.
    return found == m_entries.cend() ? PhotoOutcome() : found->outcome;
}

void ThumbnailCache::StartJobs()
{
    while (!m_stopped && !m_queue.empty() && m_running < m_pool.maxThreadCount()) {
        Job job = std::move(m_queue.back());
        m_queue.pop_back();
        ++m_running;
        const uint32_t decoder = m_decoder;
        // Copied here so the pool thread reads none of this object's members while it decodes.
        const int side = int(kSide * m_pixelRatio + 0.5);
        const qreal pixelRatio = m_pixelRatio;
        m_pool.start([this, job, decoder, side, pixelRatio] {
            QImage picture;
            const PhotoOutcome outcome = PhotoThumbnail(decoder, PathBytes(job.path), side, &picture);
            // Only a successful picture is boxed; a failure keeps its outcome, and Picture then
            // answers with the damaged picture.
            if (outcome.Converted())
                picture = Boxed(picture, side, pixelRatio);
            // The pool is waited for before this object goes, so it is still here.
            QMetaObject::invokeMethod(
                this, [this, job, picture, outcome] { Finished(job, picture, outcome); }, Qt::QueuedConnection);
        });
    }
}

void ThumbnailCache::Finished(const Job &job, const QImage &picture, const PhotoOutcome &outcome)
{
    --m_running;
    m_asked.remove(job.key);
    // After Stop the counters are still kept straight, but the result is neither stored nor
    // announced.
    if (m_stopped)
        return;
    // Stored before Trim, with the newest use count, so the picture just made is the last to be
    // dropped.
    m_entries.insert(job.key, Entry{picture, outcome, ++m_uses});
    Trim();
    emit Made(job.path, job.row);
    // Each finished job frees a thread, so the next waiting request starts here.
    StartJobs();
}

void ThumbnailCache::Trim()
{
    // Trim drops a tenth more than needed: with kKept at 2000, reaching 2001 entries drops 2001 -
    // 2000 + 200 = 201, leaving 1800.
    if (m_entries.size() <= kKept)
        return;
    // A tenth at a time, so the sort is rare.
    std::vector<quint64> uses;
    uses.reserve(size_t(m_entries.size()));
    for (const Entry &entry : std::as_const(m_entries))
        uses.push_back(entry.lastUse);
    const size_t drop = size_t(m_entries.size() - kKept + kKept / 10);
    std::nth_element(uses.begin(), uses.begin() + qsizetype(drop - 1), uses.end());
    // Use counts are all different, since each comes from ++m_uses, so exactly drop entries have a
    // count at or below this one.
    const quint64 oldest = uses[drop - 1];
    for (auto entry = m_entries.begin(); entry != m_entries.end();)
        entry = entry->lastUse <= oldest ? m_entries.erase(entry) : std::next(entry);
}

QImage ThumbnailCache::DamagedPicture(qreal pixelRatio)
{
    const int side = int(kSide * pixelRatio + 0.5);
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixelRatio, pixelRatio);
    // A frame in device-independent pixels, inside the 48 box.
    const QRectF frame(6.5, 10.5, 35, 27);
    painter.setPen(QPen(QColor(150, 155, 153), 1.5));
    painter.setBrush(QColor(238, 240, 239));
    painter.drawRoundedRect(frame, 3, 3);
    // A mountain and a sun, as a photo is drawn, torn through by a jagged crack.
    QPainterPath hills;
    hills.moveTo(frame.left() + 3, frame.bottom() - 3);
    hills.lineTo(frame.left() + 13, frame.top() + 12);
    hills.lineTo(frame.left() + 20, frame.top() + 19);
    hills.lineTo(frame.left() + 25, frame.top() + 14);
    hills.lineTo(frame.right() - 3, frame.bottom() - 3);
    hills.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(190, 195, 193));
    painter.drawPath(hills);
    painter.drawEllipse(QPointF(frame.right() - 8, frame.top() + 7), 3, 3);
    QPainterPath crack;
    // The crack is placed on the box, not the frame, so it runs past the frame's top and bottom.
    crack.moveTo(26, 4);
    crack.lineTo(20, 17);
    crack.lineTo(28, 24);
    crack.lineTo(19, 33);
    crack.lineTo(24, 44);
    painter.setPen(QPen(QColor(214, 48, 49), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(crack);
    painter.end();
    picture.setDevicePixelRatio(pixelRatio);
    return picture;
}
