#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// exiftool's reading of a file, numbers as numbers, tags named with their group ("EXIF:",
// "PNG:", ...); empty when it cannot be run.
inline QJsonObject ExifTool(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-G"), path});
    if (!process.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array().at(0).toObject();
}
