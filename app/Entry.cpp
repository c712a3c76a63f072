#include "app/Entry.h"

#include "app/Option.h"
#include "app/RegisterPages.h"
#include "shell/Unit_main.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>

#include <memory>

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
        TForm_main mainWindow;
        mainWindow.show();
        QApplication::exec();
        instanceLock.unlock();
    }

    theOption = nullptr;
    option.reset(); // writes the settings and closes the decoder library
    return 0;
}
