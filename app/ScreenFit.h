#pragma once

#include <QSize>

// The scale a window of windowSize device-independent pixels is shown at, on a screen of
// availablePixels device pixels whose display scale is currentScale, so that it fits:
// currentScale when it fits already, else the largest quarter step that fits (quarter
// steps keep the skin's pictures crisp), or the exact fit below a scale of 1.
double FittingScale(const QSize &windowSize, const QSize &availablePixels, double currentScale);

// Qt takes a window's scale from the environment before the application exists. When the
// main window would not fit the primary screen at the display's scale, this starts the
// program again at the scale that fits (QT_SCALE_FACTOR) and does not return; otherwise it
// returns at once. arguments: the program's own command line, as main received it.
void RestartAtAFittingScale(const QSize &windowSize, char **arguments);
