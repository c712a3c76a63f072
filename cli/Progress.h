#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

#include "convert/PhotoOutcome.h"

// Writes the text in the locale's encoding and flushes it, so that a reader on a pipe sees
// each line as it is written.
void Print(std::FILE *stream, const QString &text);

// Progress of a run on standard error: on a terminal one bar with counts that is redrawn
// in place, failures and photos scaled to fit printed above it; otherwise one line per photo.
class Progress
{
public:
    Progress(std::FILE *stream, bool terminal, const QList<QByteArray> &photos, const QList<QByteArray> &outputs,
             bool onePdf, qint64 maxBytes = 0);

    void PhotoDone(qsizetype index, const PhotoOutcome &outcome);
    void RunFailure(const QString &message);
    // Ends the bar and writes "N converted, M failed" ("N converted (K images), ..." when
    // files of several images gave more images than photos).
    void Summary(int converted, int failed, int notConverted, int images = 0);

private:
    void Write(const QString &text);
    void DrawBar();
    void ClearBar();

    std::FILE *const m_stream;
    const bool m_terminal;
    const QList<QByteArray> &m_photos;
    const QList<QByteArray> &m_outputs;
    const bool m_onePdf;
    const qint64 m_maxBytes; // a photo scaled to fit it says so
    qsizetype m_done = 0;
    int m_failed = 0;
    bool m_barShown = false;
};
