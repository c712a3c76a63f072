#include "app/Entry.h"

#include "app/Option.h"
#include "app/RegisterPages.h"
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

// Receives the files of later starts and opens them in the running window.
class HandOverServer : public QObject
{
public:
    explicit HandOverServer(TForm_main &window) : m_window(window)
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        // We hold the instance lock, so a socket left there is a crashed instance's.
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

    void Deliver(const QStringList &paths)
    {
        m_window.showNormal();
        m_window.raise();
        m_window.activateWindow();
        m_pending = PhotosFromArguments(paths, QDir::rootPath());
        OpenWhenFree();
    }

    // While a dialog is open (a batch may be running and reading the context), the photos
    // wait for it to close.
    void OpenWhenFree()
    {
        if (m_pending.isEmpty())
            return;
        if (QApplication::activeModalWidget() != nullptr) {
            QTimer::singleShot(kModalRetryMs, this, &HandOverServer::OpenWhenFree);
            return;
        }
        const QStringList photos = std::exchange(m_pending, {});
        OpenPhotos(m_window, photos);
    }

    TForm_main &m_window;
    QLocalServer m_server;
    QStringList m_pending;
};

// Hands the files to the running instance; true once it confirmed them. That instance
// may still be starting, so connecting is retried for a few seconds.
bool HandOverToRunningInstance(const QStringList &paths)
{
    QLocalSocket socket;
    for (int attempt = 0; attempt < 25; ++attempt) {
        socket.connectToServer(HandOverSocketPath());
        if (socket.waitForConnected(200))
            break;
        socket.abort();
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
    QMessageBox::information(nullptr, QStringLiteral("Pixvane"), text);
}

QStringList PhotosFromArguments(const QStringList &arguments, const QString &workingFolder)
{
    QStringList photos;
    const QDir folder(workingFolder);
    for (const QString &argument : arguments) {
        const QFileInfo file(folder, argument);
        if (file.isFile() && theOption->IsHeicFile(QFile::encodeName(file.fileName())))
            photos << QDir::cleanPath(file.absoluteFilePath());
    }
    return photos;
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

int RunPixvane(const ShowMessageFunction &showMessage, const QStringList &arguments,
               const PrepareWindowFunction &prepareWindow)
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
        // The running instance has another working folder: it gets absolute paths.
        QStringList paths;
        for (const QString &argument : arguments)
            paths << QFileInfo(argument).absoluteFilePath();
        if (arguments.isEmpty() || !HandOverToRunningInstance(paths))
            showMessage(QStringLiteral("Software has been started."));
    } else {
        RegisterPages();
        PixvaneApplication::SetExceptionReporter(showMessage);
        try {
            TForm_main mainWindow;
            HandOverServer handOver(mainWindow);
            if (prepareWindow)
                prepareWindow(mainWindow);
            OpenPhotos(mainWindow, PhotosFromArguments(arguments, QDir::currentPath()));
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
