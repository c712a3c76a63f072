#include "batch/BatchFileModel.h"

#include "convert/FileNames.h"

#include <QFileInfo>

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
    row.bytes = ::stat(PathBytes(path).constData(), &status) == 0 ? qint64(status.st_size) : 0;
    return row;
}

bool BatchFileModel::Contains(const QString &path) const
{
    return keys_.contains(Key(path));
}

void BatchFileModel::Append(std::vector<Row> rows)
{
    if (rows.empty())
        return;
    const int first = Count();
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (Row &row : rows) {
        ++keys_[Key(row.path)];
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

void BatchFileModel::RemoveChecked()
{
    // From the last row to the first, a run of checked rows at a time.
    int row = Count() - 1;
    while (row >= 0) {
        if (!rows_[size_t(row)].checked) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && rows_[size_t(first - 1)].checked)
            --first;
        beginRemoveRows({}, first, row);
        for (int index = first; index <= row; ++index) {
            const QString key = Key(rows_[size_t(index)].path);
            if (--keys_[key] <= 0)
                keys_.remove(key);
        }
        rows_.erase(rows_.begin() + first, rows_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
}

void BatchFileModel::Clear()
{
    beginResetModel();
    rows_.clear();
    keys_.clear();
    endResetModel();
}

void BatchFileModel::SetAllChecked(bool checked)
{
    for (Row &row : rows_)
        row.checked = checked;
    if (!rows_.empty())
        emit dataChanged(index(0, CheckColumn), index(Count() - 1, CheckColumn), {Qt::CheckStateRole});
}

QStringList BatchFileModel::CheckedPaths() const
{
    QStringList paths;
    for (const Row &row : rows_) {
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
    // A name cut short, or the same name in two folders, is told apart by its path.
    if (role == Qt::ToolTipRole && (index.column() == PathColumn || index.column() == NameColumn))
        return row.path;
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
    Row &row = rows_[size_t(index.row())];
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
