/*
 * Table model of the batch list. Each Row holds a photo's name, path, size, modification time,
 * check state and status, and m_keys counts rows per Key of a path for Contains. Facts about each
 * photo are cached by path and filled when needed: Live Photo videos when rows are appended, image
 * counts on a one-thread pool and handed back on the model's thread, and dates taken when shown or
 * sorted by. Thumbnails come from a ThumbnailCache whose Made signal refreshes the row. The chosen
 * sort is applied again after each append, and moving a row by hand drops it.
 */
#include "batch/BatchFileModel.h"

#include "batch/DateTaken.h"
#include "batch/ThumbnailCache.h"
#include "convert/FileNames.h"
#include "convert/LivePhotos.h"
#include "convert/NaturalOrder.h"
#include "corvex/api/corvex.h"

#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <numeric>
#include <sys/stat.h>
#include <thread>

BatchFileModel::BatchFileModel(uint32_t decoder, QObject *parent) : QAbstractTableModel(parent), m_decoder(decoder)
{
    // One file at a time: the pictures' threads have the cores.
    m_countReader.setMaxThreadCount(1);
}

QString BatchFileModel::SizeText(qint64 bytes, const QLocale &locale, const QString &kilobytes,
                                 const QString &megabytes)
{
    // A small photo says its size rather than "0.0"; any file but an empty one is at
    // least 1 KB.
    if (bytes < 1024 * 1024) {
        // Below 1 MiB the size is rounded to whole KB: 1536 bytes give (1536 + 512) / 1024 = 2,
        // and 100 bytes round to 0 but are raised to 1.
        const qint64 whole = bytes == 0 ? 0 : std::max<qint64>(1, (bytes + 512) / 1024);
        return kilobytes.arg(locale.toString(whole));
    }
    return megabytes.arg(locale.toString(Megabytes(bytes), 'f', 1));
}

void BatchFileModel::SetUnits(const QLocale &locale, const QString &kilobytes, const QString &megabytes)
{
    m_locale = locale;
    m_kilobytes = kilobytes;
    m_megabytes = megabytes;
    // The refreshed range runs from the size column to the date column, the two whose text uses
    // the locale and unit words.
    if (!m_rows.empty())
        emit dataChanged(index(0, SizeColumn), index(Count() - 1, DateColumn), {Qt::DisplayRole});
}

BatchFileModel::Row BatchFileModel::RowForFile(const QString &path)
{
    // By the name's own bytes: Qt's file information cannot reach names that are not UTF-8.
    struct stat status = {};
    Row row;
    // lastIndexOf gives -1 when there is no slash, so the whole path becomes the name.
    row.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    row.path = path;
    if (::stat(PathBytes(path).constData(), &status) == 0) {
        row.bytes = qint64(status.st_size);
        // The time is kept in nanoseconds, so two saves in the same second still differ. A file
        // that cannot be read by stat keeps Row's default size and time.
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
    // One listing per folder for all the rows added at once.
    QList<QByteArray> photos;
    photos.reserve(qsizetype(rows.size()));
    for (const Row &row : rows)
        photos << PathBytes(row.path);
    // Entries line up with photos by index; an empty one means no Live Photo video was found for
    // that row.
    const QList<QByteArray> videos = FindLiveVideos(photos, m_decoder);
    for (qsizetype index = 0; index < videos.size(); ++index)
        if (!videos[index].isEmpty())
            m_live.insert(rows[size_t(index)].path);
    const int first = Count();
    // Rows are inserted at the end and then sorted by Reorder, so views see an insert followed by
    // a layout change.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_rows.reserve(m_rows.size() + rows.size());
    for (Row &row : rows) {
        // A count rather than a flag: a photo added twice stays known to Contains until both its
        // rows are removed.
        ++m_keys[Key(row.path)];
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
    Reorder();
}

bool BatchFileModel::Before(const Row &a, const Row &b) const
{
    // The folder is the path without its trailing name: "/a/b/c.heic" gives "/a/b/".
    const auto folder = [](const Row &row) { return QStringView(row.path).left(row.path.size() - row.name.size()); };
    int order = 0;
    if (m_sortColumn == DateColumn) {
        const QDateTime first = m_taken.value(a.path);
        const QDateTime second = m_taken.value(b.path);
        // Photos without a date come after the others whichever way the dates go.
        if (first.isValid() != second.isValid())
            return first.isValid();
        order = first < second ? -1 : (second < first ? 1 : 0);
    } else if (m_sortColumn == SizeColumn)
        order = a.bytes < b.bytes ? -1 : (a.bytes > b.bytes ? 1 : 0);
    else if (m_sortColumn == PathColumn)
        order = NaturalCompare(folder(a), folder(b));
    // Ties fall back to the name and then to the folder, so same-named photos in two folders keep
    // a fixed order. When sorting by path, the folder was already compared first.
    if (order == 0)
        order = NaturalCompare(a.name, b.name);
    if (order == 0 && m_sortColumn != PathColumn)
        order = NaturalCompare(folder(a), folder(b));
    // Descending only flips the comparison. Equal rows give false either way, as stable_sort
    // needs.
    return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
}

void BatchFileModel::Reorder()
{
    // A sort column below 0 means no sort is in force, as after MoveRow.
    if (m_sortColumn < 0 || m_rows.size() < 2)
        return;
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return Before(m_rows[size_t(a)], m_rows[size_t(b)]); });
    // When the rows already stand in sorted order, no layout change is signalled.
    bool moved = false;
    for (size_t index = 0; index < order.size() && !moved; ++index)
        moved = order[index] != int(index);
    if (!moved)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // newRowOf maps each old row to its new one: order {2,0,1} gives newRowOf {1,2,0}, because old
    // row 2 is now row 0.
    std::vector<int> newRowOf(order.size());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (size_t index = 0; index < order.size(); ++index) {
        newRowOf[size_t(order[index])] = int(index);
        sorted.push_back(std::move(m_rows[size_t(order[index])]));
    }
    m_rows = std::move(sorted);
    // Every persistent index the views hold is moved between the two layout signals, so each keeps
    // pointing at the same photo.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after << index(newRowOf[size_t(old.row())], old.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void BatchFileModel::sort(int column, Qt::SortOrder order)
{
    // Clicks on any other column leave the current sort untouched.
    if (column != NameColumn && column != SizeColumn && column != PathColumn && column != DateColumn)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    // Before looks only in m_taken, so every date is read first; otherwise unread photos would
    // sort as undated.
    if (column == DateColumn)
        ReadAllDates();
    Reorder();
}

int BatchFileModel::ImageCount(int row) const
{
    const QString &path = m_rows[size_t(row)].path;
    // A count of -1 means a read is under way. It shows as 0, like a real count of 0, and the
    // cache entry keeps the same file from being queued twice.
    if (const auto known = m_images.constFind(path); known != m_images.constEnd())
        return std::max(*known, 0);
    m_images.insert(path, -1);
    // The file's boxes are read by libheif, a few milliseconds a photo: not while painting.
    auto *model = const_cast<BatchFileModel *>(this);
    const uint32_t decoder = m_decoder;
    // The path and decoder are captured by value and the model by pointer. The result is posted
    // back through the model's event queue, so the cache is written on the model's thread rather
    // than the pool's.
    m_countReader.start([model, decoder, path] {
        corvex_image_list list{};
        // Only the low byte of the return value is tested. A failed listing counts as 0 images.
        const int count = (corvexlib_listImages(decoder, PathBytes(path).constData(), &list) & 0xFF) != 0
                              ? std::max(list.count, 0)
                              : 0;
        QMetaObject::invokeMethod(
            model, [model, path, count] { model->ImageCountRead(path, count); }, Qt::QueuedConnection);
    });
    return 0;
}

void BatchFileModel::ImageCountRead(const QString &path, int count)
{
    m_images.insert(path, count);
    // Counts of 0 or 1 show the same as the 0 shown while reading, so only files of several images
    // need a repaint.
    if (count < 2)
        return;
    // Every row with this path is refreshed, since the same path may be listed more than once.
    for (int row = 0; row < Count(); ++row) {
        if (m_rows[size_t(row)].path == path)
            emit dataChanged(index(row, NameColumn), index(row, NameColumn), {Qt::DisplayRole});
    }
}

void BatchFileModel::SetImageCountText(const QString &countText)
{
    m_imageCountText = countText;
    if (Count() > 0)
        emit dataChanged(index(0, NameColumn), index(Count() - 1, NameColumn), {Qt::DisplayRole});
}

QDateTime BatchFileModel::Taken(int row) const
{
    const QString &path = m_rows[size_t(row)].path;
    const auto known = m_taken.constFind(path);
    if (known != m_taken.constEnd())
        return *known;
    // The date is read on first display and cached by path even when invalid, so a photo without a
    // date is not read again.
    const QDateTime taken = DateTaken(m_decoder, path);
    m_taken.insert(path, taken);
    return taken;
}

void BatchFileModel::ReadAllDates() const
{
    QStringList unread;
    for (const Row &row : m_rows) {
        if (!m_taken.contains(row.path))
            unread << row.path;
    }
    // Only the boxes of each photo are read, but a thousand photos on a slow disk still take
    // a while: both halves at once.
    std::vector<QDateTime> dates(size_t(unread.size()));
    // Each half writes its own slots of dates, so the two threads share no slot.
    const auto readPart = [this, &unread, &dates](qsizetype first, qsizetype last) {
        for (qsizetype index = first; index < last; ++index)
            dates[size_t(index)] = DateTaken(m_decoder, unread[index]);
    };
    // With 5 unread photos, this thread reads indexes 0 and 1 and the other thread reads 2 to 4.
    const qsizetype half = unread.size() / 2;
    {
        std::jthread other(readPart, half, unread.size());
        readPart(0, half);
    }
    // The jthread was joined at the end of the block above, so every date is filled in before
    // m_taken is written here, on this thread alone.
    for (qsizetype index = 0; index < unread.size(); ++index)
        m_taken.insert(unread[index], dates[size_t(index)]);
}

bool BatchFileModel::MoveRow(int row, int step)
{
    const int target = row + step;
    if (row < 0 || row >= Count() || target < 0 || target >= Count() || (step != 1 && step != -1))
        return false;
    // Qt counts the place to move to before the move: below the next row when going down.
    if (!beginMoveRows({}, row, row, {}, step > 0 ? target + 1 : target))
        return false;
    // A one-step move is a swap of the two rows.
    std::swap(m_rows[size_t(row)], m_rows[size_t(target)]);
    endMoveRows();
    // A hand-made order no longer matches the sort, so the sort is dropped and SortDropped is
    // sent. Later appends then keep the hand-made order, since Reorder does nothing without a sort
    // column.
    if (m_sortColumn >= 0) {
        m_sortColumn = -1;
        emit SortDropped();
    }
    return true;
}

bool BatchFileModel::AnyStatus() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const Row &row) { return !row.status.isEmpty(); });
}

void BatchFileModel::RemoveChecked()
{
    // From the last row to the first, a run of checked rows at a time.
    int row = Count() - 1;
    // Going back to front keeps the indexes of rows still to visit valid, and each run of
    // neighbours is one removal. Checked rows 1, 2 and 4 give removals 4..4, then 1..2.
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
            // A key is dropped with its last row, and only then does Contains turn false.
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
    // The caches of dates and Live Photo videos are emptied too, so a photo added again is looked
    // at afresh.
    beginResetModel();
    m_rows.clear();
    m_keys.clear();
    m_taken.clear();
    m_live.clear();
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
    // A flat table: no row has children.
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
        // Until the cache has the picture, its pending picture stands in; the Made signal later
        // refreshes the cell.
        return picture.isNull() ? m_thumbnails->PendingPicture() : picture;
    }
    // A name cut short, or the same name in two folders, is told apart by its path.
    if (role == Qt::ToolTipRole && (index.column() == PathColumn || index.column() == NameColumn)) {
        const PhotoOutcome failure =
            m_thumbnails ? m_thumbnails->Failure(row.path, row.bytes, row.modified) : PhotoOutcome();
        // The reason is added only when the thumbnail cache holds a failure for this file and a
        // reason formatter was given.
        if (failure.Converted() || !m_reasonText)
            return row.path;
        return QStringLiteral("%1\n%2").arg(row.path, m_reasonText(failure));
    }
    // A long reason is read whole in its tooltip.
    if (role == Qt::ToolTipRole && index.column() == StatusColumn && !row.status.isEmpty())
        return row.status;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NameColumn: {
        const QString name =
            m_live.contains(row.path) ? QStringLiteral("%1  \u00B7 %2").arg(row.name, m_liveMark) : row.name;
        // Reading the count can queue a background read, so the first paint of a file of several
        // may show one line and be refreshed later.
        const int images = ImageCount(index.row());
        return images > 1 ? name + QLatin1Char('\n') + m_imageCountText.arg(images) : name;
    }
    case SizeColumn:
        return SizeText(row.bytes);
    case PathColumn:
        return row.path;
    case SizeMBColumn:
        // With 17 significant digits, the double is written precisely enough to be read back as
        // the same value.
        return QString::number(Megabytes(row.bytes), 'g', 17);
    case StatusColumn:
        return row.status;
    case DateColumn: {
        const QDateTime taken = Taken(index.row());
        return taken.isValid() ? m_locale.toString(taken, QLocale::ShortFormat) : QString();
    }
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
    // An unchanged state sends no signals, so CheckToggled fires only on a real change and carries
    // the row's bytes.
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
    // The row from the cache is only a hint, since sorts, moves or removals may have shifted it,
    // so the path is searched for. A photo no longer listed is ignored.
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

void BatchFileModel::SetHeaderTexts(const QString &name, const QString &size, const QString &location,
                                    const QString &status, const QString &taken)
{
    // The empty first and fifth titles belong to columns without a heading.
    m_headers = {QString(), name, size, location, QString(), status, taken};
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QVariant BatchFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return {};
    return m_headers[section];
}

bool BatchFileModel::IsLive(int row) const
{
    // Rows out of range count as not live, rather than indexing past the list.
    return row >= 0 && row < Count() && m_live.contains(At(row).path);
}

void BatchFileModel::SetLiveMark(const QString &mark)
{
    m_liveMark = mark;
    if (Count() > 0)
        emit dataChanged(index(0, NameColumn), index(Count() - 1, NameColumn), {Qt::DisplayRole});
}
