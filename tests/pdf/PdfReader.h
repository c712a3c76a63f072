#pragma once

// Reads PDFs back with poppler's command-line tools, independent of libharu.

#include "tests/convert/Fixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QSizeF>

namespace PdfReader {

// Page sizes in points, in page order; empty when pdfinfo cannot read the file.
inline QList<QSizeF> PageSizes(const QString &pdf)
{
    const QByteArray info = Fixtures::Run("pdfinfo", {"-f", "1", "-l", "100000", pdf});
    QList<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral("^Page\\s+(\\d+) size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(QString::fromLatin1(info)); match.hasNext();) {
        const auto found = match.next();
        sizes.append(QSizeF(found.captured(2).toDouble(), found.captured(3).toDouble()));
    }
    return sizes;
}

struct ImageRow
{
    int page = 0;
    int width = 0;
    int height = 0;
    QString colour; // rgb, gray, cmyk, icc, ...
    QString encoding; // jpeg for DCTDecode
    double xPpi = 0;
    double yPpi = 0;
};

inline QList<ImageRow> Images(const QString &pdf)
{
    const QByteArray list = Fixtures::Run("pdfimages", {"-list", pdf});
    QList<ImageRow> rows;
    const QList<QByteArray> lines = list.split('\n');
    for (qsizetype index = 2; index < lines.size(); ++index) { // two header lines
        const QStringList fields = QString::fromLatin1(lines[index]).simplified().split(' ');
        if (fields.size() < 14)
            continue;
        rows.append({fields[0].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5], fields[8],
                     fields[12].toDouble(), fields[13].toDouble()});
    }
    return rows;
}

// The image streams exactly as stored (pdfimages -j writes DCT streams unchanged).
inline QList<QByteArray> JpegStreams(const QString &pdf, const QString &scratchFolder)
{
    QDir().mkpath(scratchFolder);
    if (Fixtures::Run("pdfimages", {"-j", pdf, scratchFolder + "/image"}).isNull())
        return {};
    QList<QByteArray> streams;
    for (const QString &name : QDir(scratchFolder).entryList({"image-*.jpg"}, QDir::Files, QDir::Name))
        streams.append(Fixtures::ReadFile(scratchFolder + "/" + name));
    return streams;
}

} // namespace PdfReader
