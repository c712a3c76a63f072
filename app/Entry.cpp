#include "app/Entry.h"

#include "app/Option.h"
#include "app/RegisterPages.h"
#include "shell/Unit_main.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>

#include <exception>
#include <memory>
#include <utility>

namespace {

ShowMessageFunction exceptionReporter;
bool reporting = false;

} // namespace

PixvaneApplication::PixvaneApplication(int &argc, char **argv) : QApplication(argc, argv) {}

PixvaneApplication::~PixvaneApplication() = default;

void PixvaneApplication::SetExceptionReporter(ShowMessageFunction reporter)
{
    exceptionReporter = std::move(reporter);
}

void PixvaneApplication::ReportCurrentException()
{
    // An error that is not an exception object reads as one with an empty message.
    QString message;
    try {
        throw;
    } catch (const std::exception &error) {
        message = QString::fromLocal8Bit(error.what());
    } catch (...) {
    }
    qWarning("Exception escaped an event handler: %s", qUtf8Printable(message));
    // A second fault while the first message is up (a paint, say) only goes to the log.
    if (!exceptionReporter || reporting)
        return;
    reporting = true;
    try {
        exceptionReporter(message);
    } catch (...) {
    }
    reporting = false;
}

bool PixvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

QString InstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("Pixvane.lock"));
}

void ShowMessage(const QString &text)
{
    QMessageBox::information(nullptr, QStringLiteral("Pixvane"), text);
}

int RunPixvane(const ShowMessageFunction &showMessage)
{
    std::unique_ptr<Option> option;
    try {
        option = std::make_unique<Option>();
    } catch (const UserFolderError &error) {
        showMessage(error.message);
        return 1;
    }
    theOption = option.get();

    // QLockFile notices a lock whose process is gone and takes it over, so a killed
    // instance does not block the next start.
    QLockFile instanceLock(InstanceLockPath());
    if (!instanceLock.tryLock(0)) {
        showMessage(QStringLiteral("Software has been started."));
    } else {
        RegisterPages();
        PixvaneApplication::SetExceptionReporter(showMessage);
        try {
            TForm_main mainWindow;
            mainWindow.show();
            QApplication::exec();
        } catch (...) {
            // Only reached when the application object is not a PixvaneApplication: the
            // loop is left, and the settings are still written below.
            PixvaneApplication::ReportCurrentException();
        }
        PixvaneApplication::SetExceptionReporter({});
        instanceLock.unlock();
    }

    theOption = nullptr;
    option.reset(); // writes the settings and closes the decoder library
    return 0;
}
