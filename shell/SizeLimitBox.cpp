/*
 * Implements a combo box whose value is a byte count. Five preset entries carry their sizes as
 * item data, and typed text is parsed when editing finishes. The value lives in m_bytes; after
 * each change Show rewrites the edit text from it and selects a preset when one matches.
 * BytesChanged fires only when a choice or a typed text alters the value, never from SetBytes. The
 * captions and the locale decide how sizes are written and which unit words are accepted.
 */
#include "shell/SizeLimitBox.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = 1024 * 1024;
// Beyond any photo's output; keeps the arithmetic far from overflowing.
constexpr qint64 kLargest = qint64(1) << 40;
// Entry 0 means no limit; the others are preset sizes in bytes, stored as item data.
constexpr qint64 kOffered[] = {0, 500 * kKilobyte, kMegabyte, 2 * kMegabyte, 5 * kMegabyte};

// The unit a caption such as "%1 Ko" puts after the number.
QString UnitOf(const QString &caption)
{
    // For example "%1 MB" gives "MB", so ParseSize accepts the page's own unit word.
    return QString(caption).remove(QStringLiteral("%1")).trimmed();
}

} // namespace

SizeLimitBox::SizeLimitBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    // Typed texts never become new entries; TakeTyped reads them instead.
    setInsertPolicy(QComboBox::NoInsert);
    // The entry texts stay empty here and are filled in by SetCaptions below.
    for (const qint64 bytes : kOffered)
        addItem(QString(), bytes);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const qint64 chosen = itemData(index).toLongLong();
        // Choosing the entry already shown only rewrites the text, which undoes any edit, and
        // emits nothing.
        const bool changed = chosen != m_bytes;
        m_bytes = chosen;
        Show();
        if (changed)
            emit BytesChanged(m_bytes);
    });
    // editingFinished fires on Enter or when the field loses focus.
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { TakeTyped(); });
    SetCaptions(QStringLiteral("Off"), m_kilobytes, m_megabytes, m_locale);
}

void SizeLimitBox::SetCaptions(const QString &off, const QString &kilobytes, const QString &megabytes,
                               const QLocale &locale)
{
    m_off = off;
    m_kilobytes = kilobytes;
    m_megabytes = megabytes;
    m_locale = locale;
    for (int index = 0; index < count(); ++index) {
        const qint64 bytes = itemData(index).toLongLong();
        setItemText(index, bytes == 0 ? off : SizeText(bytes, kilobytes, megabytes, locale));
    }
    Show();
}

void SizeLimitBox::SetBytes(qint64 bytes)
{
    // Out-of-range values are clamped, so -5 becomes 0 (no limit).
    m_bytes = std::clamp<qint64>(bytes, 0, kLargest);
    Show();
}

void SizeLimitBox::TakeTyped()
{
    const std::optional<qint64> typed = ParseSize(currentText(), m_off, m_kilobytes, m_megabytes, m_locale);
    const bool changed = typed && *typed != m_bytes;
    if (typed)
        m_bytes = *typed;
    Show(); // what was taken, in the page's own words; a text that names no size goes
    if (changed)
        emit BytesChanged(m_bytes);
}

void SizeLimitBox::Show()
{
    // A typed size such as 750 KB matches no preset, so the index stays where it was and only the
    // edit text shows the size.
    const int offered = findData(m_bytes);
    if (offered >= 0)
        setCurrentIndex(offered);
    setEditText(m_bytes == 0 ? m_off : SizeText(m_bytes, m_kilobytes, m_megabytes, m_locale));
}

std::optional<qint64> SizeLimitBox::ParseSize(const QString &text, const QString &off, const QString &kilobytes,
                                              const QString &megabytes, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(off.trimmed(), Qt::CaseInsensitive) == 0)
        return 0;
    // Digits, an optional point or comma followed by digits, optional spaces, then one unit word;
    // signs and exponents fail.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:[.,][0-9]+)?)\\s*(\\S*)$"));
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    QString number = match.captured(1);
    bool ok = false;
    // The locale reads the number first; if it rejects it, a comma is taken as the decimal point,
    // so "1,5" gives 1.5.
    double value = locale.toDouble(number, &ok);
    if (!ok)
        value = number.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const QString unit = match.captured(2);
    double scale = 0;
    // A missing unit means kilobytes: "750" gives 750 × 1024 = 768000 bytes.
    if (unit.isEmpty() || unit.compare(UnitOf(kilobytes), Qt::CaseInsensitive) == 0
        || unit.compare(QLatin1String("K"), Qt::CaseInsensitive) == 0
        || unit.compare(QLatin1String("KB"), Qt::CaseInsensitive) == 0)
        scale = kKilobyte;
    else if (unit.compare(UnitOf(megabytes), Qt::CaseInsensitive) == 0
             || unit.compare(QLatin1String("M"), Qt::CaseInsensitive) == 0
             || unit.compare(QLatin1String("MB"), Qt::CaseInsensitive) == 0)
        scale = kMegabyte;
    else
        return std::nullopt;
    const double bytes = value * scale;
    // Sizes above kLargest are refused here, whereas SetBytes clamps them.
    if (!(bytes >= 0) || bytes > double(kLargest))
        return std::nullopt;
    // Rounds to the nearest byte: "1.5 K" gives 1536, and "0.0001 K" gives 0, the same as no
    // limit.
    return qint64(bytes + 0.5);
}

QString SizeLimitBox::SizeText(qint64 bytes, const QString &kilobytes, const QString &megabytes, const QLocale &locale)
{
    // Sizes with at most one decimal print without trailing zeros: 1572864 × 10 is 15 MB exactly,
    // so it shows "1.5 MB".
    if (bytes >= kMegabyte && bytes * 10 % kMegabyte == 0)
        return megabytes.arg(locale.toString(double(bytes) / kMegabyte, 'g', 12));
    // Other sizes show two decimals: 1310720 bytes gives "1.25 MB".
    if (bytes >= kMegabyte)
        return megabytes.arg(locale.toString(double(bytes) / kMegabyte, 'f', 2));
    // Below 1 MB, up to six significant digits are kept: 512000 bytes shows "500 KB".
    return kilobytes.arg(locale.toString(double(bytes) / kKilobyte, 'g', 6));
}
