#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What became of one photo: converted, or why not, in the terms a user can act on. The
// window shows a failure with its caption, the command line with FailureText.
enum class FailureReason {
    None,
    NameNotEncodable, // the path does not survive the file-name encoding's round trip
    PhotoMissing, // gone since it was listed
    PhotoNoPermission, // no right to read it
    PhotoUnreadable, // another read error (systemError tells)
    PhotoDamaged, // read, but not a photo this program can decode
    OutputFull, // no space left where the output goes
    OutputNoPermission, // no right to write in the output folder
    OutputFolderInTheWay, // a folder holds the output's name
    OutputNotWritable, // another write error (systemError tells)
    PageNotPlaced, // the PDF page could not be made from the photo
    DocumentNotSaved, // the one PDF holding this photo's page could not be saved (systemError tells)
    TooLargeForLimit, // no output within the largest file size, even at the lowest quality and size
};

struct PhotoOutcome
{
    FailureReason reason = FailureReason::None;
    int systemError = 0; // errno where the system gave one
    // An output kept within a largest file size: the quality written, the encodings it took
    // and, when the picture had to be made smaller to fit, the pixel size written (else 0).
    int fitQuality = 0;
    int fitEncodes = 0;
    int scaledWidth = 0;
    int scaledHeight = 0;

    bool Converted() const { return reason == FailureReason::None; }
    bool ScaledToFit() const { return Converted() && scaledWidth > 0 && scaledHeight > 0; }
    static PhotoOutcome Failed(FailureReason reason, int systemError = 0) { return {reason, systemError}; }
    // A write failure with the system's error number, sorted into what the user can act on.
    static PhotoOutcome WriteFailed(int systemError);
    // A read failure likewise.
    static PhotoOutcome ReadFailed(int systemError);
};

// A photo that did not convert, as the finish dialog lists it.
struct FailedPhoto
{
    QByteArray photo; // its path, in the 8-bit file-name encoding
    PhotoOutcome outcome;
};

// A photo converted, but made smaller to fit the largest file size, as the finish dialog
// lists it.
struct ScaledPhoto
{
    QByteArray photo; // its path, in the 8-bit file-name encoding
    int width = 0;
    int height = 0;
};

// The reason in plain English words, for the command line: "the photo is damaged or not a
// HEIF photo", "the output folder is full", ...
QString FailureText(const PhotoOutcome &outcome);

// A largest file size as the command line shows it: "500 KB", "1 MB", "1.5 MB", "1000 bytes"
// (KB 1024 bytes, MB 1024 KB, as the window shows sizes).
QString SizeLimitText(qint64 bytes);

// For a photo scaled down to fit the largest file size: "scaled to 2400 x 1800 to fit 1 MB";
// empty for any other outcome.
QString ScaledToFitText(const PhotoOutcome &outcome, qint64 maxBytes);
