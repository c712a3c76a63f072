#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Option;
class TForm_main;

// Shows one plain message to the user and returns when it was acknowledged.
using ShowMessageFunction = std::function<void(const QString &)>;

// Called with the main window before it shows (tests put stand-in pages in).
using PrepareWindowFunction = std::function<void(TForm_main &)>;

// The program from its context's construction to its destruction: builds the context,
// lets only one instance per user run the main window, and writes the settings at the
// end. arguments are the command line's file arguments: the first instance opens the
// photos among them and names the other files in a message; a second one hands them to
// the first and ends without a message, or, without arguments, shows "Software has been
// started.". A start goes on to its own window when no running instance answers, whatever
// is left in the lock's place. Needs a QApplication.
// Returns the process exit code.
int RunPixvane(const ShowMessageFunction &showMessage, const QStringList &arguments = {},
               const PrepareWindowFunction &prepareWindow = {});

// The program's context; null, after its reason (no settings folder) was shown, when it
// cannot be made.
std::unique_ptr<Option> MakeContext(const ShowMessageFunction &showMessage);

// Shows the message in a plain message box.
void ShowMessage(const QString &text);

// The per-user lock file that keeps a second instance from opening its window.
QString InstanceLockPath();

// The program's application object: an exception that escapes an event handler is shown
// to the user through the reporter set here, and the event loop goes on, so the program
// can still be used and ends normally (writing its settings).
class PixvaneApplication : public QApplication
{
public:
    PixvaneApplication(int &argc, char **argv);
    ~PixvaneApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // Whom an escaped exception is reported to; none: a warning on the log only.
    static void SetExceptionReporter(ShowMessageFunction reporter);
    // Reports the exception being handled now (call from inside a catch block only).
    static void ReportCurrentException();
};

// The local socket over which a second instance hands its files to the running one,
// beside the lock file.
QString HandOverSocketPath();

// File arguments sorted into the photos to open, as absolute paths in the given order
// (relative ones are taken from workingFolder), and one line for each file the program
// does not take, naming it and why (missing, a folder, not a photo). Needs theOption.
struct ArgumentFiles
{
    QStringList photos;
    QStringList refused;
};
ArgumentFiles FilesFromArguments(const QStringList &arguments, const QString &workingFolder);

// Opens photos as the selection pages hand them on: one on the single conversion page,
// several in the batch list; none leaves the window as it is.
void OpenPhotos(TForm_main &window, const QStringList &photos);
