#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <vector>

class ThumbnailCache;
struct PhotoOutcome;

// The rows of the batch file list: a check box, the file name, its size as text, the full
// path, the size in megabytes and, after a batch, why the photo is listed again. The check
// box means "selected". Every change of a check box is reported once with the row's size,
// so the page can keep its totals as a running sum whatever the list's length. The rows'
// order is the batch's, and the one PDF's pages: by name in natural order unless sorted
// otherwise, or as the user moved them.
class BatchFileModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        CheckColumn,
        NameColumn,
        SizeColumn,
        PathColumn,
        SizeMBColumn,
        StatusColumn,
        DateColumn,
        ColumnCount
    };

    struct Row
    {
        QString name;
        QString path;
        qint64 bytes = 0;
        qint64 modified = 0; // nanoseconds since the epoch, for the picture's cache
        bool checked = true;
        QString status; // why a batch left it, when it did
    };

    // Dates taken are read through that decoder library handle.
    explicit BatchFileModel(uint32_t decoder, QObject *parent = nullptr);

    static double Megabytes(qint64 bytes) { return double(bytes) * (1.0 / 1024) * (1.0 / 1024); }
    // "18 KB" below a megabyte, "2.4 MB" from there, in the locale's digits; the unit
    // words come from SetUnits.
    static QString SizeText(qint64 bytes, const QLocale &locale, const QString &kilobytes, const QString &megabytes);
    QString SizeText(qint64 bytes) const { return SizeText(bytes, m_locale, m_kilobytes, m_megabytes); }
    void SetUnits(const QLocale &locale, const QString &kilobytes, const QString &megabytes);

    // A row for the file at that path, checked, its size read from the file system (0 for
    // a file that is not there).
    static Row RowForFile(const QString &path);

    // True when a row holds the path, compared without regard to letter case.
    bool Contains(const QString &path) const;
    // Adds the rows in one step, checked as they come, where the list's order puts them
    // (at the end once the user has moved rows).
    void Append(std::vector<Row> rows);
    // Removes every checked row; the others keep their order.
    void RemoveChecked();
    void Clear();
    // Checks or unchecks every row.
    void SetAllChecked(bool checked);
    // Moves the row one place up (-1) or down (1); the list keeps the user's order from
    // then on. False when it cannot move.
    bool MoveRow(int row, int step);
    // The column the rows are sorted by and how, or -1 for the user's own order.
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    bool AnyStatus() const;

    const Row &At(int row) const { return m_rows[size_t(row)]; }
    int Count() const { return int(m_rows.size()); }
    QStringList CheckedPaths() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // By name, size, folder or date taken (each then by name, names in natural order; a
    // photo without a date after those with one); any other column keeps the user's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The name column shows each photo's picture from the cache, and the tooltip of a photo
    // that could not be made into one says why, in reasonText's words.
    void SetThumbnails(ThumbnailCache *cache, std::function<QString(const PhotoOutcome &)> reasonText);
    // The column titles, from the language file.
    void SetHeaderTexts(const QString &name, const QString &size, const QString &location,
                        const QString &status = QString(), const QString &taken = QString());
    // When the row's photo was taken, read once from its EXIF; invalid when unknown.
    QDateTime Taken(int row) const;
    // Whether the row's photo is a Live Photo (see LivePhotos.h), found as rows are added;
    // its name then shows the mark, from the language file.
    bool IsLive(int row) const;
    void SetLiveMark(const QString &mark);
    // How many top-level images the row's file holds, read from its boxes on a thread of
    // the model's own the first time the row is shown; 0 until then (or when it cannot be
    // read). A file of several shows "N images" under its name, in countText's words
    // ("%1 images").
    int ImageCount(int row) const;
    void SetImageCountText(const QString &countText);

signals:
    // One row's check box changed; bytes is that row's size.
    void CheckToggled(bool checked, qint64 bytes);
    // The rows left a sorted order for the user's own.
    void SortDropped();

private:
    static QString Key(const QString &path) { return path.toLower(); }
    bool Before(const Row &a, const Row &b) const;
    // Reads the dates of all rows not read yet, on both cores.
    void ReadAllDates() const;
    // Puts the rows in the order of the sort column, moving the views' indexes along.
    void Reorder();

    void PictureMade(const QString &path, int row);
    void ImageCountRead(const QString &path, int count);

    std::vector<Row> m_rows;
    ThumbnailCache *m_thumbnails = nullptr;
    std::function<QString(const PhotoOutcome &)> m_reasonText;
    // Lower-cased paths of all rows, with how many rows hold each (the first fill takes
    // the handed-over list as it is, repeats included).
    QHash<QString, int> m_keys;
    QStringList m_headers = {
        QString(), QStringLiteral("Name"),   QStringLiteral("Size"),      QStringLiteral("File Directory"),
        QString(), QStringLiteral("Status"), QStringLiteral("Date taken")};
    // Dates taken by path, read when first shown or sorted by.
    mutable QHash<QString, QDateTime> m_taken;
    // Paths of the rows that are Live Photos.
    QSet<QString> m_live;
    QString m_liveMark = QStringLiteral("Live");
    uint32_t m_decoder;
    int m_sortColumn = NameColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QLocale m_locale = QLocale::c();
    QString m_kilobytes = QStringLiteral("KB");
    QString m_megabytes = QStringLiteral("MB");
    // Image counts by path; -1 while being read.
    mutable QHash<QString, int> m_images;
    QString m_imageCountText = QStringLiteral("%1 images");
    // Last: destroyed first, waiting for the counts still being read.
    mutable QThreadPool m_countReader;
};
