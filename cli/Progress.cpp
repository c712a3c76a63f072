/*
 * Reports a run's progress. On a terminal, the constructor draws a bar and each finished photo
 * redraws it. A failure, note or scaled-to-fit line first clears the bar with a carriage return
 * and an erase to the line's end, so it prints on a clean line. Elsewhere each photo gets one
 * counted line naming its output. m_barShown records whether the cursor sits on a bar, which
 * ClearBar and Summary use. The photo and output lists are held by reference, so they must outlive
 * this object.
 */
#include "cli/Progress.h"

#include "convert/FileNames.h"

namespace {

constexpr int kBarWidth = 30;

} // namespace

Progress::Progress(std::FILE *stream, bool terminal, const QList<QByteArray> &photos, const QList<QByteArray> &outputs,
                   bool onePdf, qint64 maxBytes)
    : m_stream(stream), m_terminal(terminal), m_photos(photos), m_outputs(outputs), m_onePdf(onePdf),
      m_maxBytes(maxBytes)
{
    if (m_terminal)
        DrawBar();
}

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Progress::Write(const QString &text)
{
    Print(m_stream, text);
}

void Progress::ClearBar()
{
    if (m_barShown)
        Write(QStringLiteral("\r\x1b[K"));
    m_barShown = false;
}

void Progress::DrawBar()
{
    const qsizetype total = m_photos.size();
    // With 7 of 20 photos done, 7*30/20 = 10 '#' and 20 spaces are drawn. With no photos, the bar
    // is full.
    const int filled = total > 0 ? int(m_done * kBarWidth / total) : kBarWidth;
    QString bar = QStringLiteral("\r[") + QString(filled, QLatin1Char('#'))
                  + QString(kBarWidth - filled, QLatin1Char(' ')) + QStringLiteral("] %1/%2").arg(m_done).arg(total);
    if (m_failed > 0)
        bar += QStringLiteral(", %1 failed").arg(m_failed);
    Write(bar + QStringLiteral("\x1b[K"));
    m_barShown = true;
}

void Progress::PhotoDone(qsizetype index, const PhotoOutcome &outcome)
{
    // Photos finish in any order, so m_done counts completions, not index.
    ++m_done;
    const QString photo = ShownName(m_photos[index]);
    if (!outcome.Converted())
        ++m_failed;
    const QString note = LiveNoteText(outcome);
    const QString scaled = ScaledToFitText(outcome, m_maxBytes);
    if (m_terminal) {
        // On a terminal a photo prints at most one line. A failure wins over a note, and a note
        // wins over the scaled-to-fit text, so that text is not printed when a note is.
        if (!outcome.Converted()) {
            ClearBar();
            Write(QStringLiteral("%1: failed: %2\n").arg(photo, FailureText(outcome)));
        } else if (!note.isEmpty()) {
            ClearBar();
            Write(QStringLiteral("%1: note: %2\n").arg(photo, note));
        } else if (!scaled.isEmpty()) {
            ClearBar();
            Write(QStringLiteral("%1: %2\n").arg(photo, scaled));
        }
        DrawBar();
        return;
    }
    const QString counter = QStringLiteral("[%1/%2] ").arg(m_done).arg(m_photos.size());
    if (outcome.Converted()) {
        // With one PDF every entry names the same document, hence "page of".
        const QString output = ShownName(m_outputs[index]);
        Write(counter + photo + (m_onePdf ? QStringLiteral(" -> page of ") : QStringLiteral(" -> ")) + output
              + (scaled.isEmpty() ? QString() : QStringLiteral(" (") + scaled + QLatin1Char(')')) + QLatin1Char('\n'));
        if (!note.isEmpty())
            Write(photo + QStringLiteral(": note: ") + note + QLatin1Char('\n'));
    } else {
        Write(counter + photo + QStringLiteral(": failed: ") + FailureText(outcome) + QLatin1Char('\n'));
    }
}

void Progress::RunFailure(const QString &message)
{
    ClearBar();
    Write(message + QLatin1Char('\n'));
}

void Progress::Summary(int converted, int failed, int notConverted, int images)
{
    // The final bar is ended with a newline rather than erased, so its counts stay on screen above
    // the summary.
    if (m_barShown)
        Write(QStringLiteral("\n"));
    m_barShown = false;
    // For example, 3 converted giving 5 images prints "3 converted (5 images), 0 failed". The
    // default of 0 images always gives the short form.
    QString summary = images > converted
                          ? QStringLiteral("%1 converted (%2 images), %3 failed").arg(converted).arg(images).arg(failed)
                          : QStringLiteral("%1 converted, %2 failed").arg(converted).arg(failed);
    if (notConverted > 0)
        summary += QStringLiteral(", %1 not converted (stopped)").arg(notConverted);
    Write(summary + QLatin1Char('\n'));
}
