#pragma once

#include "convert/PhotoOutcome.h"

#include <QByteArray>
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
    // A context for converting photos only: opens the decoder library and leaves the user
    // folder, the settings file and the language alone. pixvane-convert runs on these, one
    // per conversion thread.
    struct EngineOnly
    {};
    explicit Option(EngineOnly);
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
    // The batch's photos that did not convert, in batch order, and how many a stop left
    // unconverted.
    QList<FailedPhoto> failedPhotos;
    int notConvertedCount = 0;
    QString outputDir;
    int quality = 100;
    bool exif = true;
    int format = 0;
    int maxSide = 0; // longest side of the outputs in pixels; 0: each photo's own size
    QByteArray singleFile; // local 8-bit encoding, as it goes to the decoder library

    // Start-up and folders.
    static QString UserFolder();
    bool CreateUserFolder();
    void AllowFileDrops();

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
    QByteArray JpegName(const QByteArray &input) const;
    static QByteArray OutputPath(const QByteArray &folder, const QByteArray &name);

    // Skin pictures built into the executable, looked up by name without regard to case.
    static void LoadPngResource(QLabel *image, const QString &name);
    static void LoadBitmapResource(QLabel *image, const QString &name);
    // The same for a control that draws its picture itself.
    static void LoadBitmapResource(QPixmap &picture, const QString &name);

private:
    bool m_hasSettings = true;
};

// Valid from just after the context is constructed until it is destroyed.
extern Option *theOption;

// Thrown by the context's construction when the user folder cannot be made.
struct UserFolderError
{
    QString message;
};
