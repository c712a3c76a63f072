#pragma once

// Live Photos made for a test: a small HEIC whose maker note carries a content identifier as
// an iPhone writes it, and a one-second MOV made with ffmpeg carrying one in its QuickTime
// metadata.

#include "tests/corvex/HeicFixture.h"

#include <libheif/heif.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace LiveFixture {

// A big-endian TIFF block: IFD0 pointing at an EXIF directory whose maker note is Apple's,
// with the content identifier (tag 0x0011) as its only entry.
inline QByteArray AppleExif(const QByteArray &identifier)
{
    const auto u16 = [](QByteArray &to, quint16 value) { to.append(char(value >> 8)).append(char(value & 0xFF)); };
    const auto u32 = [&u16](QByteArray &to, quint32 value) {
        u16(to, quint16(value >> 16));
        u16(to, quint16(value & 0xFFFF));
    };
    const QByteArray text = identifier + '\0';
    QByteArray note("Apple iOS\0\0\x01MM", 14);
    u16(note, 1);
    u16(note, 0x0011);
    u16(note, 2); // ASCII
    u32(note, quint32(text.size()));
    // Up to four bytes sit in the entry itself; longer ones right after the directory,
    // offsets counted from the note's start.
    if (text.size() <= 4) {
        note += text.leftJustified(4, '\0');
        u32(note, 0);
    } else {
        u32(note, 14 + 2 + 12 + 4);
        u32(note, 0);
        note += text;
    }

    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    u16(tiff, 1); // IFD0 at 8: one entry, the EXIF directory's pointer
    u16(tiff, 0x8769);
    u16(tiff, 4);
    u32(tiff, 1);
    u32(tiff, 8 + 2 + 12 + 4);
    u32(tiff, 0);
    u16(tiff, 1); // the EXIF directory at 26: the maker note
    u16(tiff, 0x927C);
    u16(tiff, 7);
    u32(tiff, quint32(note.size()));
    u32(tiff, 26 + 2 + 12 + 4);
    u32(tiff, 0);
    tiff += note;
    return tiff;
}

// A 64 x 48 HEIC, red and blue halves; with an identifier, in an Apple maker note.
inline bool WritePhoto(const QString &path, const QByteArray &identifier)
{
    static const uint8_t left[4] = {200, 30, 30, 255};
    static const uint8_t right[4] = {30, 30, 200, 255};
    const QByteArray tiff = AppleExif(identifier);
    const std::vector<uint8_t> exif(tiff.begin(), tiff.end());
    return WriteHeicFixture(path.toStdString(), 64, 48, left, right, false, 0, 0,
                            identifier.isEmpty() ? nullptr : &exif);
}

// The same photo without EXIF, its identifier in an XMP packet instead (as an attribute, or
// as an element), added with libheif.
inline bool WritePhotoWithXmp(const QString &path, const QByteArray &identifier, bool asElement)
{
    if (!WritePhoto(path, {}))
        return false;
    const QByteArray property =
        asElement ? "<apple-fi:ContentIdentifier>" + identifier + "</apple-fi:ContentIdentifier>" : QByteArray();
    const QByteArray packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                              "rdf:about=\"\" xmlns:apple-fi=\"http://ns.apple.com/faceinfo/1.0/\""
                              + (asElement ? QByteArray() : " apple-fi:ContentIdentifier=\"" + identifier + "\"") + ">"
                              + property + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    heif_context *context = heif_context_alloc();
    heif_image_handle *primary = nullptr;
    bool written =
        heif_context_read_from_file(context, path.toUtf8().constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &primary).code == heif_error_Ok
        && heif_context_add_XMP_metadata(context, primary, packet.constData(), int(packet.size())).code == heif_error_Ok
        && heif_context_write_to_file(context, (path + ".new").toUtf8().constData()).code == heif_error_Ok;
    if (primary)
        heif_image_handle_release(primary);
    heif_context_free(context);
    written = written && QFile::remove(path) && QFile::rename(path + ".new", path);
    return written;
}

// A one-second 320 x 240 MOV at 15 frames a second, codec "libx265" or "libx264", with the
// content identifier in its QuickTime metadata when one is given.
inline bool WriteVideo(const QString &path, const QByteArray &identifier,
                       const QString &codec = QStringLiteral("libx265"))
{
    QStringList arguments{"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=320x240:rate=15",
                          "-c:v",      codec};
    if (codec == QLatin1String("libx265"))
        arguments << "-tag:v"
                  << "hvc1"
                  << "-x265-params"
                  << "log-level=error";
    if (!identifier.isEmpty())
        arguments << "-metadata"
                  << "com.apple.quicktime.content.identifier=" + QString::fromLatin1(identifier) << "-movflags"
                  << "use_metadata_tags";
    arguments << "-f"
              << "mov" << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// What ffprobe reads of a video file: its format's names, duration and its first video
// stream's codec and counted frames, "format=...;duration=...;codec=...;frames=..."; empty
// when it cannot read the file.
inline QString Probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,nb_read_frames:format=duration", "-of", "default=noprint_wrappers=1", path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().split('\n').join(';');
}

} // namespace LiveFixture
