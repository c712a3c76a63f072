/*
 * Adapts the corvex pixel-size helpers to QSize for the tests, passing width and height through
 * unchanged in both directions.
 */
#include "tests/convert/LongestSide.h"

#include "corvex/container/PixelSize.h"

QSize FitLongestSide(QSize size, int maxSide)
{
    const corvex::PixelSize fitted = corvex::FitLongestSide({size.width(), size.height()}, maxSide);
    return QSize(fitted.width, fitted.height);
}

void SetExifPixelSize(std::vector<uint8_t> &tiff, QSize size)
{
    corvex::SetExifPixelSize(tiff, {size.width(), size.height()});
}
