#include "batch/DateTaken.h"

#include "convert/FileNames.h"
#include "corvex/container/ExifBlock.h"
#include "corvex/container/HeifBoxes.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr uint16_t kDateTimeTag = 0x0132;
constexpr uint16_t kExifIfdTag = 0x8769;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

class TiffReader
{
public:
    TiffReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool Valid() const
    {
        return m_size >= 8 && ((m_data[0] == 'I' && m_data[1] == 'I') || (m_data[0] == 'M' && m_data[1] == 'M'));
    }
    std::optional<uint32_t> U16(size_t at) const
    {
        if (at + 2 > m_size)
            return std::nullopt;
        return Little() ? uint32_t(m_data[at] | m_data[at + 1] << 8) : uint32_t(m_data[at] << 8 | m_data[at + 1]);
    }
    std::optional<uint32_t> U32(size_t at) const
    {
        const auto low = U16(at);
        const auto high = U16(at + 2);
        if (!low || !high)
            return std::nullopt;
        return Little() ? (*high << 16 | *low) : (*low << 16 | *high);
    }

    // The directory entry of that tag in the directory at offset, as its position.
    std::optional<size_t> Entry(size_t directory, uint16_t tag) const
    {
        const auto count = U16(directory);
        if (!count)
            return std::nullopt;
        for (uint32_t index = 0; index < *count; ++index) {
            const size_t entry = directory + 2 + size_t(index) * 12;
            const auto found = U16(entry);
            if (!found)
                return std::nullopt;
            if (*found == tag)
                return entry;
        }
        return std::nullopt;
    }

    // An ASCII value "YYYY:MM:DD HH:MM:SS" as a local date and time.
    QDateTime Date(size_t entry) const
    {
        const auto type = U16(entry + 2);
        const auto count = U32(entry + 4);
        const auto offset = U32(entry + 8);
        if (!type || !count || !offset || *type != 2 || *count < 19 || *offset + 19 > m_size)
            return {};
        const QByteArray text(reinterpret_cast<const char *>(m_data + *offset), 19);
        return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    }

private:
    bool Little() const { return m_data[0] == 'I'; }

    const uint8_t *m_data;
    size_t m_size;
};

} // namespace

QDateTime ExifDateTaken(const uint8_t *tiff, size_t size)
{
    const TiffReader reader(tiff, size);
    if (!reader.Valid())
        return {};
    const auto first = reader.U32(4);
    if (!first)
        return {};
    if (const auto exif = reader.Entry(*first, kExifIfdTag)) {
        const auto directory = reader.U32(*exif + 8);
        if (directory) {
            if (const auto original = reader.Entry(*directory, kDateTimeOriginalTag)) {
                const QDateTime date = reader.Date(*original);
                if (date.isValid())
                    return date;
            }
        }
    }
    if (const auto changed = reader.Entry(*first, kDateTimeTag))
        return reader.Date(*changed);
    return {};
}

QDateTime DateTaken(const QString &path)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(PathBytes(path).constData(), "rb"));
    if (!file)
        return {};
    const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
    if (!meta.primary)
        return {};
    const corvex::HeifItem *exif = corvex::ExifItemFor(meta, *meta.primary);
    std::vector<uint8_t> data;
    if (exif == nullptr || !corvex::ReadItemData(file.get(), meta, *exif, data))
        return {};
    const corvex::ExifBlock block = corvex::ParseHeifExif(data.data(), data.size());
    return ExifDateTaken(block.tiff.data(), block.tiff.size());
}
