#pragma once

#include <QByteArray>

#include <functional>

// Gives the output file the source photo's modification time (to the nanosecond where both
// file systems keep it), so galleries that sort by date keep a converted album in order.
// The access time is left alone. False when the source's time cannot be read or the
// output's file system refuses it; the output is a finished file either way, so callers
// never fail a conversion on this. Paths are in the local 8-bit file-name encoding.
bool CopyModificationTime(const QByteArray &source, const QByteArray &output);

// Whether output is a file whose modification time is not older than source's: a photo
// converted before (outputs carry their photo's own time) and not changed since. False when
// either cannot be looked at. Paths are in the local 8-bit file-name encoding.
bool OutputIsCurrent(const QByteArray &source, const QByteArray &output);

// Whether output is a file that carries source's own modification time, as exactly as the
// output's file system keeps times (one that keeps whole seconds or microseconds cuts the
// photo's time given to it). False when either cannot be looked at.
bool CarriesTimeOf(const QByteArray &source, const QByteArray &output);

// Where a photo's output goes when outputs of other photos may share its name (a watched
// folder's sub-folders into one output folder, where phones start again at IMG_0001): its
// name's chain (firstOutput, "name (2).ext", "name (3).ext", ...; see NumberedName) is walked
// as far as its files exist, skipping names taken by other photos. An output there that
// carries the photo's own time is its conversion from before; otherwise the first name of
// the chain neither present nor taken is its own. Any other time, older or newer, is
// another photo's output, or one of an earlier state of this photo, and is left as it is.
struct ChainPlace
{
    QByteArray output;
    bool convertedBefore = false;
};
ChainPlace PlaceInNameChain(const QByteArray &photo, const QByteArray &firstOutput,
                            const std::function<bool(const QByteArray &output)> &takenByAnother);
