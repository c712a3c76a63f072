#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class ThumbnailCache;
struct PhotoOutcome;

// The rows of the batch file list: a check box, the file name, its size as text, the full
// path and the size in megabytes. The check box means "selected". Every change of a check
// box is reported once with the row's size, so the page can keep its totals as a running
// sum whatever the list's length.
class BatchFileModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { CheckColumn, NameColumn, SizeColumn, PathColumn, SizeMBColumn, ColumnCount };

    struct Row
    {
        QString name;
        QString path;
        qint64 bytes = 0;
        qint64 modified = 0; // nanoseconds since the epoch, for the picture's cache
        bool checked = true;
    };

    explicit BatchFileModel(QObject *parent = nullptr);

    static double Megabytes(qint64 bytes) { return double(bytes) * (1.0 / 1024) * (1.0 / 1024); }
    static QString SizeText(qint64 bytes);

    // A row for the file at that path, checked, its size read from the file system (0 for
    // a file that is not there).
    static Row RowForFile(const QString &path);

    // True when a row holds the path, compared without regard to letter case.
    bool Contains(const QString &path) const;
    // Appends the rows in one step, checked as they come.
    void Append(std::vector<Row> rows);
    // Removes every checked row; the others keep their order.
    void RemoveChecked();
    void Clear();
    // Checks or unchecks every row.
    void SetAllChecked(bool checked);

    const Row &At(int row) const { return m_rows[size_t(row)]; }
    int Count() const { return int(m_rows.size()); }
    QStringList CheckedPaths() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The name column shows each photo's picture from the cache, and the tooltip of a photo
    // that could not be made into one says why, in reasonText's words.
    void SetThumbnails(ThumbnailCache *cache, std::function<QString(const PhotoOutcome &)> reasonText);
    // The column titles, from the language file.
    void SetHeaderTexts(const QString &name, const QString &size, const QString &location);

signals:
    // One row's check box changed; bytes is that row's size.
    void CheckToggled(bool checked, qint64 bytes);

private:
    static QString Key(const QString &path) { return path.toLower(); }

    void PictureMade(const QString &path, int row);

    std::vector<Row> m_rows;
    ThumbnailCache *m_thumbnails = nullptr;
    std::function<QString(const PhotoOutcome &)> m_reasonText;
    // Lower-cased paths of all rows, with how many rows hold each (the first fill takes
    // the handed-over list as it is, repeats included).
    QHash<QString, int> m_keys;
    QStringList m_headers = {QString(), QStringLiteral("Name"), QStringLiteral("Size"),
                             QStringLiteral("File Directory"), QString()};
};
