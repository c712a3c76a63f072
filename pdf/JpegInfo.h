#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// What a PDF page needs to know about a JPEG without decoding it.
struct JpegInfo
{
    int width = 0;
    int height = 0;
    int components = 0;
    // Dots per inch from the JFIF header; 0 where the file states none (aspect ratio only,
    // or no JFIF header at all).
    double horizontalDpi = 0;
    double verticalDpi = 0;
    // The embedded ICC profile (APP2 "ICC_PROFILE" chunks joined in order), or empty when
    // there is none or it is malformed or does not fit the component count.
    QByteArray iccProfile;
};

// Reads the markers up to the first scan; nullopt when the data is not a usable JPEG.
std::optional<JpegInfo> ReadJpegInfo(QByteArrayView jpeg);
