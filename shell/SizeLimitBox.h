#pragma once

// The "Largest file" drop-down of the conversion pages: no limit, 500 KB, 1 MB, 2 MB or 5 MB,
// or a size typed in ("750 KB", "1.5 MB"; a bare number is taken as kilobytes). KB and MB
// are 1024 bytes and 1024 KB, as the pages show file sizes. Its value is in bytes, 0 for no
// limit.
#include <QComboBox>
#include <QLocale>
#include <QString>

#include <optional>

class SizeLimitBox : public QComboBox
{
    Q_OBJECT

public:
    explicit SizeLimitBox(QWidget *parent);

    // off: the no-limit entry's words; kilobytes and megabytes: "%1 KB" and "%1 MB" in the
    // page's language.
    void SetCaptions(const QString &off, const QString &kilobytes, const QString &megabytes, const QLocale &locale);
    qint64 Bytes() const { return m_bytes; }
    void SetBytes(qint64 bytes);

    // The size a text names, in bytes: a number with the language's KB or MB, K or M, or
    // nothing (kilobytes); the no-limit words or 0 give 0. Nothing when it names no size.
    static std::optional<qint64> ParseSize(const QString &text, const QString &off, const QString &kilobytes,
                                           const QString &megabytes, const QLocale &locale);
    // How a size is shown: "500 KB", "1 MB", "1.5 MB".
    static QString SizeText(qint64 bytes, const QString &kilobytes, const QString &megabytes, const QLocale &locale);

signals:
    void BytesChanged(qint64 bytes);

private:
    void TakeTyped();
    void Show();

    qint64 m_bytes = 0;
    QString m_off;
    QString m_kilobytes = QStringLiteral("%1 KB");
    QString m_megabytes = QStringLiteral("%1 MB");
    QLocale m_locale;
};
