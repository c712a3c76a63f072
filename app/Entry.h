#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// Shows one plain message to the user and returns when it was acknowledged.
using ShowMessageFunction = std::function<void(const QString &)>;

// The program from its context's construction to its destruction: builds the context,
// lets only one instance per user run the main window, and writes the settings at the
// end. Needs a QApplication. Returns the process exit code.
int RunPixvane(const ShowMessageFunction &showMessage);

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
