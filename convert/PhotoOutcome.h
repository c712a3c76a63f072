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
};

// Said of a photo that converted but whose Live Photo video did not come along.
enum class LiveNote {
    None,
    VideoNotCopied, // the video could not be written beside the output (systemError tells)
    VideoNotEmbedded, // the video could not be remuxed into the Motion Photo: a plain JPEG
};

struct PhotoOutcome
{
    FailureReason reason = FailureReason::None;
    int systemError = 0; // errno where the system gave one
    LiveNote liveNote = LiveNote::None;

    bool Converted() const { return reason == FailureReason::None; }
    static PhotoOutcome Failed(FailureReason reason, int systemError = 0) { return {reason, systemError, {}}; }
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

// The reason in plain English words, for the command line: "the photo is damaged or not a
// HEIF photo", "the output folder is full", ...
QString FailureText(const PhotoOutcome &outcome);

// The note in plain English words, for the command line; empty when there is none.
QString LiveNoteText(const PhotoOutcome &outcome);
