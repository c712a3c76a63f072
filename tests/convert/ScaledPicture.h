#pragma once

#include <QImage>
#include <QSize>

// The picture resampled to size with the same Lanczos filter as the photos' JPEGs, channel
// by channel, colour values premultiplied by alpha while they are filtered. Pictures of
// more than 8 bits per sample stay 16-bit (RGBX64, RGBA64, Grayscale16); grey stays grey. The
// colour space and resolution go with it; alpha comes out straight (ARGB32, RGBA64). A null
// picture when memory runs out.
QImage ScaledPicture(const QImage &picture, QSize size);
