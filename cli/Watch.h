#pragma once

#include "convert/ConvertSettings.h"

#include <QByteArray>

#include <cstdio>
#include <functional>

// pixvane-convert --watch: converts the photos of a folder (and of its sub-folders when
// recursive), then every photo that appears or changes there once its file has stopped
// growing, until stopAsked says so. A photo is skipped when an output in its name's chain
// (name, "name (2)", ...) carries its own time (outputs carry their photo's time); otherwise
// it takes the chain's next free name, so photos of one name from several folders all keep
// theirs (PlaceInNameChain in convert/FileTime.h). One line per photo on `lines`:
// "PHOTO -> OUTPUT", "PHOTO: failed: why" or "PHOTO: skipped, converted before". The folders
// are watched with inotify; only photos still being written are looked at again, every
// fraction of a second, until they settle. Needs a QCoreApplication; runs its event loop.
struct WatchOrder
{
    QByteArray folder; // absolute, in the 8-bit file-name encoding
    bool recursive = false;
    ConvertSettings settings; // never one PDF for all photos
    int jobs = 1;
    std::function<bool()> stopAsked;
};

// The number of photos that failed, or -1 when the folder could not be watched (a line on
// `lines` says why).
int WatchFolder(const WatchOrder &order, std::FILE *lines);
