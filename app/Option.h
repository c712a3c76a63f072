#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"
#include "convert/Presets.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

class QLabel;
class QPixmap;

// The one application context of the process: settings, working folders, the batch
// queue and its counters, and the decoder library's handle. Created by the entry
// sequence and reached everywhere through theOption.
class Option
{
public:
    Option();
    ~Option();
    Option(const Option &) = delete;
    Option &operator=(const Option &) = delete;

    QString iniPath;
    int lang = 0;
    uint32_t decoderHandle = 0;
    QString tempDir;
    uint32_t previewBackColor = 0xFFFFFF;
    QStringList fileList;
    double totalSizeMB = 0;
    int totalCount = 0;
    int failedCount = 0;
    int succeededCount = 0;
    // Images those photos gave: more than succeededCount when files of several gave them all.
    int succeededImages = 0;
    // The batch's photos that did not convert, in batch order, and how many a stop left
    // unconverted.
    QList<FailedPhoto> failedPhotos;
    // Photos converted with a note (their Live Photo video did not come along), in batch order.
    QList<FailedPhoto> notedPhotos;
    QList<ScaledPhoto> scaledPhotos; // converted, made smaller to fit maxBytes
    int notConvertedCount = 0;
    QString outputDir;
    int quality = 100;
    bool exif = true;
    // The kept EXIF data goes without the place the photo was taken.
    bool removeLocation = false;
    // Colours turned into sRGB's ("colours" in the settings file).
    bool toSrgb = false;
    // JPEGs of HDR photos keep their gain map.
    bool keepHdr = true;
    // The paper of PDF pages (a PageSize number) and the one PDF's name (empty: its first photo's).
    int pageSize = 0;
    QString onePdfName;
    int format = 0;
    // Each output into its own photo's folder instead of outputDir.
    bool saveBeside = false;
    // Photos added from a folder keep their sub-folder below it under outputDir.
    bool keepFolderTree = false;
    // Photos longer than this on their longer side are scaled down to it; 0: as they are.
    int maxSide = 0;
    // What becomes of a Live Photo's video: a LiveMode number.
    int live = 0;
    // Every image of a file of several, not its primary alone; depth maps written as well.
    bool allImages = false;
    bool depthMap = false;
    // JPEG, WebP and AVIF outputs are kept below this many bytes; 0: no limit.
    qint64 maxBytes = 0;
    // The preset the batch page's settings match ("preset" in the settings file); a file
    // without it shows the preset its values match.
    Preset preset = Preset::Custom;
    // The folder each photo of the batch list was added from, by the photo's path.
    QHash<QString, QString> addedFrom;
    QByteArray singleFile; // local 8-bit encoding, as it goes to the decoder library

    // Start-up and folders.
    static QString UserFolder();
    bool CreateUserFolder();

    // Settings file.
    void LoadSettings();
    void SaveSettings();

    // Language.
    void LanguageFromSystem();

    // Conversion and naming, forwarded to the conversion core with this context's
    // settings. Paths are in the 8-bit file-name encoding.
    // The photo as a JPEG file at output, at this context's quality and EXIF choice;
    // outcome, when given, says why it failed.
    bool DecodeToJpeg(const QByteArray &input, const QByteArray &output, PhotoOutcome *outcome = nullptr);
    // Whether the name says it is a photo this program takes (the HEIF family).
    bool IsHeicFile(const QByteArray &path) const;
    // A batch's settings as the context holds them now: format, quality, EXIF, longest
    // side, output folder (none when saving beside each photo) and folder tree.
    ConvertSettings BatchSettings() const;
    // What every photo's picture gets, on either page: quality, EXIF and location, colours,
    // HDR and the largest file size.
    ConvertSettings PhotoSettings() const;
    QByteArray JpegName(const QByteArray &input) const;
    static QByteArray OutputPath(const QByteArray &folder, const QByteArray &name);

    // Skin pictures built into the executable, looked up by name without regard to case.
    static void LoadBitmapResource(QLabel *image, const QString &name);
    // The same for a control that draws its picture itself.
    static void LoadBitmapResource(QPixmap &picture, const QString &name);
};

// Valid from just after the context is constructed until it is destroyed.
extern Option *theOption;

// Thrown by the context's construction when the user folder cannot be made.
struct UserFolderError
{
    QString message;
};
