// What the window system itself is told about the main window, read back with xprop
// the way task switchers and window lists read it. Runs under a real X server.
#include "ShellTestSupport.h"

#include "app/Option.h"
#include "shell/Unit_main.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// Shows a real main form and runs xprop on its X window id to check the name and icon properties
// the window system holds.
class TestWindowIdentity : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Published as theOption for the code under test for the whole run, and unpublished in
    // cleanupTestCase before it is freed.
    std::unique_ptr<Option> option;

    // Runs xprop for one property of one window; -notype drops the type so output reads like
    // "WM_NAME = ...". When xprop takes over 10 seconds the message is returned instead, so the
    // caller's startsWith check fails and prints it.
    static QString Property(WId window, const char *name)
    {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window), QStringLiteral("-notype"), QLatin1String(name)});
        if (!xprop.waitForFinished(10000))
            return QStringLiteral("xprop did not finish");
        return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        // Other platforms have no X window ids to hand to xprop, so the whole case is skipped
        // there.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(),
                 "xprop is missing: install x11-utils (tools/install-deps.sh)");
        QVERIFY(home.isValid());
        UseTemporaryHome(home);
        option = std::make_unique<Option>();
        theOption = option.get();
    }

    void cleanupTestCase()
    {
        // theOption is set to null before the Option it points at is destroyed, so it never points
        // at freed memory.
        theOption = nullptr;
        option.reset();
    }

    void nameAndIconReachTheWindowSystem_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expectedStart");
        QTest::newRow("WM_NAME") << QByteArray("WM_NAME") << "WM_NAME = \"Pixvane\"";
        QTest::newRow("_NET_WM_NAME") << QByteArray("_NET_WM_NAME") << "_NET_WM_NAME = \"Pixvane\"";
        QTest::newRow("_NET_WM_ICON") << QByteArray("_NET_WM_ICON") << "_NET_WM_ICON =";
    }

    void nameAndIconReachTheWindowSystem()
    {
        QFETCH(QByteArray, property);
        QFETCH(QString, expectedStart);
        TForm_main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The value is printed on failure, so a wrong title or a missing property shows up in the
        // test output.
        const QString value = Property(form.winId(), property.constData());
        QVERIFY2(value.startsWith(expectedStart), qPrintable(value));
        if (property == "_NET_WM_ICON") {
            // xprop lists each size as "Icon (W x H):"; the task bar picks among them.
            for (const char *size : {"(16 x 16)", "(32 x 32)", "(48 x 48)", "(128 x 128)"})
                QVERIFY2(value.contains(QLatin1String(size)), size);
        }
    }
};

QTEST_MAIN(TestWindowIdentity)
#include "tst_window_identity.moc"
