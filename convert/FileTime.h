#pragma once

#include <QByteArray>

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
