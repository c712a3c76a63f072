#include "batch/BatchFileModel.h"

#include "batch/ThumbnailCache.h"
#include "convert/FileNames.h"

#include <QFileInfo>
#include <QImage>

#include <algorithm>

#include <sys/stat.h>

BatchFileModel::BatchFileModel(QObject *parent) : QAbstractTableModel(parent) {}

QString BatchFileModel::SizeText(qint64 bytes)
{
    return QString::asprintf("%0.1lfMB", Megabytes(bytes));
}

BatchFileModel::Row BatchFileModel::RowForFile(const QString &path)
{
    // By the name's own bytes: Qt's file information cannot reach names that are not UTF-8.
    struct stat status = {};
    Row row;
    row.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    row.path = path;
    if (::stat(PathBytes(path).constData(), &status) == 0) {
        row.bytes = qint64(status.st_size);
        row.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    return row;
}

bool BatchFileModel::Contains(const QString &path) const
{
    return m_keys.contains(Key(path));
}

void BatchFileModel::Append(std::vector<Row> rows)
{
    if (rows.empty())
        return;
    const int first = Count();
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_rows.reserve(m_rows.size() + rows.size());
    for (Row &row : rows) {
        ++m_keys[Key(row.path)];
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
}

void BatchFileModel::RemoveChecked()
{
    // From the last row to the first, a run of checked rows at a time.
    int row = Count() - 1;
    while (row >= 0) {
        if (!m_rows[size_t(row)].checked) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && m_rows[size_t(first - 1)].checked)
            --first;
        beginRemoveRows({}, first, row);
        for (int index = first; index <= row; ++index) {
            const QString key = Key(m_rows[size_t(index)].path);
            if (--m_keys[key] <= 0)
                m_keys.remove(key);
        }
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
}

void BatchFileModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_keys.clear();
    endResetModel();
}

void BatchFileModel::SetAllChecked(bool checked)
{
    for (Row &row : m_rows)
        row.checked = checked;
    if (!m_rows.empty())
        emit dataChanged(index(0, CheckColumn), index(Count() - 1, CheckColumn), {Qt::CheckStateRole});
}

QStringList BatchFileModel::CheckedPaths() const
{
    QStringList paths;
    for (const Row &row : m_rows) {
        if (row.checked)
            paths.append(row.path);
    }
    return paths;
}

int BatchFileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

int BatchFileModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BatchFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const Row &row = At(index.row());
    if (role == Qt::CheckStateRole && index.column() == CheckColumn)
        return row.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DecorationRole && index.column() == NameColumn && m_thumbnails) {
        const QImage picture = m_thumbnails->Picture(row.path, row.bytes, row.modified, index.row());
        return picture.isNull() ? m_thumbnails->PendingPicture() : picture;
    }
    // A name cut short, or the same name in two folders, is told apart by its path.
    if (role == Qt::ToolTipRole && (index.column() == PathColumn || index.column() == NameColumn)) {
        const PhotoOutcome failure =
            m_thumbnails ? m_thumbnails->Failure(row.path, row.bytes, row.modified) : PhotoOutcome();
        if (failure.Converted() || !m_reasonText)
            return row.path;
        return QStringLiteral("%1\n%2").arg(row.path, m_reasonText(failure));
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        return row.name;
    case SizeColumn:
        return SizeText(row.bytes);
    case PathColumn:
        return row.path;
    case SizeMBColumn:
        return QString::number(Megabytes(row.bytes), 'g', 17);
    default:
        return {};
    }
}

bool BatchFileModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    Row &row = m_rows[size_t(index.row())];
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    if (row.checked == checked)
        return true;
    row.checked = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit CheckToggled(checked, row.bytes);
    return true;
}

Qt::ItemFlags BatchFileModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == CheckColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void BatchFileModel::SetThumbnails(ThumbnailCache *cache, std::function<QString(const PhotoOutcome &)> reasonText)
{
    m_thumbnails = cache;
    m_reasonText = std::move(reasonText);
    connect(cache, &ThumbnailCache::Made, this, &BatchFileModel::PictureMade);
}

void BatchFileModel::PictureMade(const QString &path, int row)
{
    if (row < 0 || row >= Count() || m_rows[size_t(row)].path != path) {
        const auto found =
            std::find_if(m_rows.begin(), m_rows.end(), [&path](const Row &each) { return each.path == path; });
        if (found == m_rows.end())
            return;
        row = int(found - m_rows.begin());
    }
    const QModelIndex name = index(row, NameColumn);
    emit dataChanged(name, name, {Qt::DecorationRole, Qt::ToolTipRole});
}

void BatchFileModel::SetHeaderTexts(const QString &name, const QString &size, const QString &location)
{
    m_headers = {QString(), name, size, location, QString()};
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QVariant BatchFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return {};
    return m_headers[section];
}
