// Runs the program's entry with stand-in pages that report on standard output which page
// opened with which photos, so a test can watch files reach a running window from another
// process. Prints "ready" once the window is about to show and "message: ..." for a
// message the program would show, its lines joined by "|". With PROBE_MODAL_MS set, a modal dialog is open for
// that many milliseconds from the start ("modal open", "modal closed").
#include "app/Entry.h"
#include "app/Option.h"
#include "shell/Unit_framebase.h"
#include "shell/Unit_main.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

void Say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString KindName(PageKind kind)
{
    switch (kind) {
    case PageKind::SingleSelect:
        return QStringLiteral("single-select");
    case PageKind::SingleConvert:
        return QStringLiteral("single-convert");
    case PageKind::BatchSelect:
        return QStringLiteral("batch-select");
    case PageKind::BatchConvert:
        break;
    }
    return QStringLiteral("batch-convert");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixvane"));
    return RunPixvane(
        [](const QString &text) {
            Say(QStringLiteral("message: ") + QString(text).replace(QLatin1Char('\n'), QLatin1Char('|')));
        },
        QApplication::arguments().mid(1),
        [](TForm_main &window) {
            window.SetPageFactory([](PageKind kind, QWidget *owner, const QString &) {
                const QString context = kind == PageKind::SingleConvert ? QFile::decodeName(theOption->singleFile)
                                                                        : theOption->fileList.join(QLatin1Char('|'));
                Say(QStringLiteral("page %1 %2").arg(KindName(kind), context));
                return new TFrameBase(owner);
            });
            Say(QStringLiteral("ready"));
            if (const int ms = qEnvironmentVariableIntValue("PROBE_MODAL_MS"); ms > 0) {
                QTimer::singleShot(0, qApp, [ms] {
                    QDialog dialog;
                    dialog.setModal(true);
                    QTimer::singleShot(ms, &dialog, &QDialog::accept);
                    Say(QStringLiteral("modal open"));
                    dialog.exec();
                    Say(QStringLiteral("modal closed"));
                });
            }
        });
}
