#pragma once

#include <QByteArray>
#include <QSize>

// A JPEG scaled down to at most maxSide pixels on its longer side and encoded again at
// quality, with the same chroma subsampling rules as the decoder library (no finer than
// the JPEG has; 4:2:0 below quality 90), its colour profile, and its EXIF block with the
// pixel dimensions set to the new size. The decoder library's JPEGs (baseline YCbCr or
// grey) are what it takes.
struct ScaledJpeg
{
    enum class Result { Scaled, AlreadyFits, NotReadable };
    Result result = Result::NotReadable;
    QByteArray jpeg; // when Scaled
    QSize size; // of the JPEG that was given
};

ScaledJpeg ScaleJpeg(const QByteArray &jpeg, int maxSide, int quality);
