/*
 * Finds whether the main window fits the primary screen at the display's scale. If it does not,
 * the program is relaunched through /proc/self/exe with a smaller QT_SCALE_FACTOR and a marker
 * variable, so the relaunched process never tries again.
 */
#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

// Set for the restarted program, so it never restarts again.
constexpr const char *kFitted = "PIXVANE_SCALE_FITTED";

} // namespace

double FittingScale(const QSize &windowSize, const QSize &availablePixels, double currentScale)
{
    if (windowSize.isEmpty() || availablePixels.isEmpty() || currentScale <= 0)
        return currentScale;
    const double fits = std::min(double(availablePixels.width()) / windowSize.width(),
                                 double(availablePixels.height()) / windowSize.height());
    if (fits >= currentScale)
        return currentScale;
    if (fits < 1)
        return fits;
    // Example: a 900×700 window on 1600×1000 available pixels at scale 2 fits at min(1.78, 1.43) =
    // 1.43, and floor(5.71) / 4 gives 1.25.
    return std::floor(fits * 4) / 4;
}

void RestartAtAFittingScale(const QSize &windowSize, char **arguments)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || qEnvironmentVariableIsSet(kFitted))
        return;
    const double scale = screen->devicePixelRatio();
    const QSize availablePixels = screen->availableGeometry().size() * scale;
    const double fitting = FittingScale(windowSize, availablePixels, scale);
    if (fitting >= scale)
        return;
    bool set = false;
    const double userFactor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&set);
    // The new factor multiplies one the user already set. With none, screen scale 2 and a fit of
    // 1.25, Qt gets 0.625.
    const double factor = (set && userFactor > 0 ? userFactor : 1.0) * fitting / scale;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'g', 6));
    qputenv(kFitted, "1");
    ::execv("/proc/self/exe", arguments);
    // Without the restart the window shows as before, partly off the screen.
}
