#pragma once

#include "convert/PhotoOutcome.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <deque>

// Small pictures of the batch list's photos, made by the conversion core on threads of
// their own and kept per photo (path, size, modification time), so a photo changed on disk
// gets a new one. Only photos asked for are made, the latest asked first: the list asks
// for the rows it paints, so the rows in view come first and rows scrolled past are
// dropped from the queue. At most kKept pictures are kept, the least recently shown
// going first.
class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    // The picture's box in the list, in device-independent pixels.
    static constexpr int kSide = 48;
    static constexpr int kKept = 2000;
    // Requests beyond this many waiting are forgotten, the oldest first.
    static constexpr int kQueued = 128;

    ThumbnailCache(uint32_t decoder, qreal pixelRatio, QObject *parent = nullptr);
    ~ThumbnailCache() override;

    // The photo's picture, kSide square, the photo centred in it, when it has been made (or
    // the damaged picture when it could not be); otherwise null, and it is queued. row is
    // handed back with Made, so the asker can find the row quickly.
    QImage Picture(const QString &path, qint64 bytes, qint64 modified, int row);
    // Why the photo could not be made into a picture; Converted() while it could or is not
    // yet known.
    PhotoOutcome Failure(const QString &path, qint64 bytes, qint64 modified) const;

    int Waiting() const { return int(m_queue.size()) + m_running; }
    int Kept() const { return int(m_entries.size()); }
    // Makes no more pictures and waits for those under way.
    void Stop();

    // The picture a photo that cannot be decoded shows: a photo's frame, struck through.
    static QImage DamagedPicture(qreal pixelRatio);
    // What a row shows while its picture is made: an empty frame of the picture's size, so
    // rows have their final height from the start.
    const QImage &PendingPicture() const { return m_pending; }

signals:
    void Made(const QString &path, int row);

private:
    struct Entry
    {
        QImage picture;
        PhotoOutcome outcome;
        quint64 lastUse = 0;
    };
    struct Job
    {
        QString key;
        QString path;
        int row = -1;
    };

    static QString KeyOf(const QString &path, qint64 bytes, qint64 modified);
    void StartJobs();
    void Finished(const Job &job, const QImage &picture, const PhotoOutcome &outcome);
    void Trim();

    uint32_t m_decoder;
    qreal m_pixelRatio;
    QHash<QString, Entry> m_entries;
    std::deque<Job> m_queue;
    QSet<QString> m_asked; // queued or under way
    int m_running = 0;
    quint64 m_uses = 0;
    bool m_stopped = false;
    QImage m_damaged;
    QImage m_pending;
    QThreadPool m_pool;
};
