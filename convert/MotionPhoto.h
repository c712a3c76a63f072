#pragma once

#include <QByteArray>

// A Motion Photo as Android galleries and Google Photos play it: the JPEG with an XMP
// packet that says so (GCamera:MotionPhoto, and a Container:Directory whose second item is
// the video with its byte length), followed by the MP4. The XMP segment goes after the
// JPEG's EXIF segment (or its JFIF one, or the start); nothing else of the JPEG changes.
// presentationUs: the time of the frame the still shows, -1 when unknown. Empty when the
// JPEG's segments cannot be read.
QByteArray MotionPhotoJpeg(const QByteArray &jpeg, const QByteArray &mp4, qint64 presentationUs = -1);

// The XMP packet of a Motion Photo whose video is mp4Length bytes long.
QByteArray MotionPhotoXmp(qint64 mp4Length, qint64 presentationUs);
