#include "app/Entry.h"

#include "app/Option.h"
#include "app/RegisterPages.h"
#include "i18n/Language.h"
#include "shell/Unit_dlg_message.h"
#include "shell/Unit_main.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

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

namespace {

// First word of a hand-over, so a stray connection is not taken for one.
constexpr quint32 kHandOverMagic = 0x50584631; // "PXF1"
constexpr char kHandOverReceived = '\1';
constexpr qint64 kHandOverLimit = 4 * 1024 * 1024;
constexpr int kModalRetryMs = 250;

// Once the event loop runs (so the message stands over the window), names the files that
// were not opened.
void ShowRefusedLater(const QStringList &refused, QObject *context, const ShowMessageFunction &showMessage)
{
    if (refused.isEmpty() || !showMessage)
        return;
    const QString heading =
        ReadCaption(QStringLiteral("not_opened"), QStringLiteral("L1"), QStringLiteral("These files were not opened:"),
                    LanguageFilePath(theOption->lang));
    QTimer::singleShot(0, context, [refused, showMessage, heading] {
        showMessage(heading + QLatin1Char('\n') + refused.join(QLatin1Char('\n')));
    });
}

// Receives the files of later starts and opens them in the running window.
class HandOverServer : public QObject
{
public:
    HandOverServer(TForm_main &window, ShowMessageFunction showMessage)
        : m_window(window), m_showMessage(std::move(showMessage))
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        // A socket left there is a crashed or hung instance's: this start holds the lock, or
        // asked on that socket and got no answer. This instance takes its place.
        if (!m_server.listen(HandOverSocketPath())) {
            QLocalServer::removeServer(HandOverSocketPath());
            m_server.listen(HandOverSocketPath());
        }
        connect(&m_server, &QLocalServer::newConnection, this, &HandOverServer::Accept);
    }

private:
    void Accept()
    {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        }
    }

    void Read(QLocalSocket *socket)
    {
        if (socket->bytesAvailable() > kHandOverLimit) {
            socket->abort();
            return;
        }
        QDataStream in(socket);
        in.startTransaction();
        quint32 magic = 0;
        QStringList paths;
        in >> magic >> paths;
        if (!in.commitTransaction())
            return; // the rest is still on its way
        if (magic != kHandOverMagic) {
            socket->abort();
            return;
        }
        socket->write(&kHandOverReceived, 1);
        socket->flush();
        socket->disconnectFromServer();
        Deliver(paths);
    }

    // An empty hand-over is a start without files that only asked whether we are here.
    void Deliver(const QStringList &paths)
    {
        if (paths.isEmpty())
            return;
        m_window.showNormal();
        m_window.raise();
        m_window.activateWindow();
        const ArgumentFiles files = FilesFromArguments(paths, QDir::rootPath());
        m_pending.photos += files.photos;
        m_pending.refused += files.refused;
        OpenWhenFree();
    }

    // While a dialog is open (a batch may be running and reading the context), the photos
    // wait for it to close.
    void OpenWhenFree()
    {
        if (m_pending.photos.isEmpty() && m_pending.refused.isEmpty())
            return;
        if (QApplication::activeModalWidget() != nullptr) {
            QTimer::singleShot(kModalRetryMs, this, &HandOverServer::OpenWhenFree);
            return;
        }
        const ArgumentFiles files = std::exchange(m_pending, {});
        OpenPhotos(m_window, files.photos);
        ShowRefusedLater(files.refused, this, m_showMessage);
    }

    TForm_main &m_window;
    ShowMessageFunction m_showMessage;
    QLocalServer m_server;
    ArgumentFiles m_pending;
};

// Hands the files to the running instance, none when a start only asks whether one runs;
// true once it confirmed them. An instance that holds the lock may still be starting, so
// connecting is then tried for a few seconds.
bool HandOverToRunningInstance(const QStringList &paths, int attempts)
{
    QLocalSocket socket;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        socket.connectToServer(HandOverSocketPath());
        if (socket.waitForConnected(200))
            break;
        socket.abort();
        if (attempt + 1 < attempts)
            QThread::msleep(100);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << kHandOverMagic << paths;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(5000))
            return false;
    }
    if (!socket.waitForReadyRead(5000))
        return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kHandOverReceived;
}

// QLockFile keeps a lock on its file while it holds it; removeStaleLockFile() succeeds
// only when no process does, so an empty or garbled file left by anything but a running
// instance is cleared at once instead of after QLockFile's 30 s.
bool TakeInstanceLock(QLockFile &lock)
{
    return lock.tryLock(0) || (lock.removeStaleLockFile() && lock.tryLock(0));
}

constexpr int kStartingInstanceAttempts = 25;

} // namespace

QString InstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("Pixvane.lock"));
}

QString HandOverSocketPath()
{
    QString path = InstanceLockPath();
    path.chop(int(qstrlen(".lock")));
    return path + QStringLiteral(".socket");
}

void ShowMessage(const QString &text)
{
    // Without the context (the settings folder could not be made) there is no language
    // to read the skinned dialog's words from.
    if (theOption == nullptr) {
        QMessageBox::information(nullptr, QStringLiteral("Pixvane"), text);
        return;
    }
    TForm_Dlg_message message(QApplication::activeWindow(), text);
    message.exec();
}

ArgumentFiles FilesFromArguments(const QStringList &arguments, const QString &workingFolder)
{
    ArgumentFiles files;
    const QDir folder(workingFolder);
    const QString language = LanguageFilePath(theOption->lang);
    const auto why = [&language](const char *key, const char *english) {
        return ReadCaption(QStringLiteral("not_opened"), QLatin1String(key), QLatin1String(english), language);
    };
    for (const QString &argument : arguments) {
        const QFileInfo file(folder, argument);
        const QString path = QDir::cleanPath(file.absoluteFilePath());
        if (file.isFile() && theOption->IsHeicFile(QFile::encodeName(file.fileName())))
            files.photos << path;
        else if (!file.exists())
            files.refused << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path),
                                                           why("NoSuchFile", "no such file"));
        else if (file.isDir())
            files.refused << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path),
                                                           why("Folder", "a folder, not a photo"));
        else
            files.refused << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path),
                                                           why("NotPhoto", "not a HEIF photo"));
    }
    return files;
}

void OpenPhotos(TForm_main &window, const QStringList &photos)
{
    if (photos.size() == 1) {
        theOption->singleFile = QFile::encodeName(photos.first());
        window.OpenPageWithContext(PageKind::SingleConvert);
    } else if (photos.size() > 1) {
        theOption->fileList = photos;
        window.OpenPageWithContext(PageKind::BatchConvert);
    }
}

std::unique_ptr<Option> MakeContext(const ShowMessageFunction &showMessage)
{
    try {
        return std::make_unique<Option>();
    } catch (const UserFolderError &error) {
        showMessage(error.message);
        return nullptr;
    }
}

int RunPixvane(const ShowMessageFunction &showMessage, const QStringList &arguments,
               const PrepareWindowFunction &prepareWindow)
{
    std::unique_ptr<Option> option = MakeContext(showMessage);
    if (!option)
        return 1;
    theOption = option.get();

    QLockFile instanceLock(InstanceLockPath());
    bool locked = TakeInstanceLock(instanceLock);
    bool answered = false;
    if (!locked) {
        // Only a running instance that answers keeps this start from opening its window. A
        // process holds the lock file (it may be an instance still starting, so it gets a
        // few seconds); anything else in its place (a folder) gets one try.
        const bool held = QFileInfo(InstanceLockPath()).isFile();
        // The running instance has another working folder: it gets absolute paths.
        QStringList paths;
        for (const QString &argument : arguments)
            paths << QFileInfo(argument).absoluteFilePath();
        answered = HandOverToRunningInstance(paths, held ? kStartingInstanceAttempts : 1);
        if (answered && arguments.isEmpty())
            showMessage(QStringLiteral("Software has been started."));
        // Nothing answered: an instance that was ending may have let go of the lock by now;
        // otherwise this one runs without it rather than not at all.
        if (!answered)
            locked = TakeInstanceLock(instanceLock);
    }
    if (!answered) {
        RegisterPages();
        PixvaneApplication::SetExceptionReporter(showMessage);
        try {
            TForm_main mainWindow;
            HandOverServer handOver(mainWindow, showMessage);
            if (prepareWindow)
                prepareWindow(mainWindow);
            const ArgumentFiles files = FilesFromArguments(arguments, QDir::currentPath());
            OpenPhotos(mainWindow, files.photos);
            ShowRefusedLater(files.refused, &mainWindow, showMessage);
            mainWindow.show();
            QApplication::exec();
        } catch (...) {
            // Only reached when the application object is not a PixvaneApplication: the
            // loop is left, and the settings are still written below.
            PixvaneApplication::ReportCurrentException();
        }
        PixvaneApplication::SetExceptionReporter({});
        if (locked)
            instanceLock.unlock();
    }

    theOption = nullptr;
    option.reset(); // writes the settings and closes the decoder library
    return 0;
}
