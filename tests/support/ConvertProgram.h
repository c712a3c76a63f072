#pragma once

// pixvane-convert run to its end, as the command-line tests run it (PIXVANE_CONVERT is
// the program's path, given by the test's build).
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ConvertFinished
{
    int exitCode = -1; // -1: it did not end, or was ended by a signal
    QString errors; // what it wrote to standard error
};

// With HOME at home, so the settings file it reads is the test's, not the user's.
inline ConvertFinished RunConvert(const QStringList &arguments, const QString &home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PIXVANE_CONVERT), arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}
