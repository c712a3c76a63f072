#pragma once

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
