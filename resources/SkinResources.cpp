#include "resources/SkinResources.h"

#include "app/Option.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QStringList>
#include <QtGlobal>

// The generated resource file lives in this static library; referencing its initialiser
// from here keeps the linker from dropping it. Q_INIT_RESOURCE must sit outside a namespace.
static void InitSkinResources()
{
    Q_INIT_RESOURCE(skin);
}

namespace {

void EnsureSkinResources()
{
    static const bool initialised = [] {
        InitSkinResources();
        return true;
    }();
    Q_UNUSED(initialised);
}

bool HighDensityDisplay()
{
    return qGuiApp != nullptr && qGuiApp->devicePixelRatio() > 1.0;
}

// Keeps the previous picture when the name is unknown, as a failed resource load would;
// a warning names the missing picture.
bool LoadSkinPicture(QPixmap &picture, const QString &name)
{
    QPixmap loaded = SkinPixmap(name);
    if (loaded.isNull()) {
        qWarning("Skin picture \"%s\" not found", qUtf8Printable(name));
        return false;
    }
    picture = std::move(loaded);
    return true;
}

void ShowSkinPicture(QLabel *image, const QString &name)
{
    QPixmap picture;
    if (LoadSkinPicture(picture, name))
        image->setPixmap(picture);
}

} // namespace

QPixmap SkinPixmap(const QString &name)
{
    EnsureSkinResources();
    const QString base = QStringLiteral(":/skin/") + name.toLower();
    if (HighDensityDisplay()) {
        QPixmap doubled(base + QStringLiteral("@2x.png"));
        if (!doubled.isNull()) {
            doubled.setDevicePixelRatio(2.0);
            return doubled;
        }
    }
    return QPixmap(base + QStringLiteral(".png"));
}

QIcon EmblemIcon()
{
    EnsureSkinResources();
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QString base = QStringLiteral(":/skin/emblem_%1").arg(side);
        icon.addFile(base + QStringLiteral(".png"), QSize(side, side));
        icon.addFile(base + QStringLiteral("@2x.png"), QSize(side * 2, side * 2));
    }
    return icon;
}

void RegisterSkinFonts()
{
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
        return;
    const QStringList files = {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
                               QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
    for (const QString &file : files)
        if (QFile::exists(file))
            QFontDatabase::addApplicationFont(file);
}

void Option::LoadBitmapResource(QLabel *image, const QString &name)
{
    ShowSkinPicture(image, name);
}

void Option::LoadBitmapResource(QPixmap &picture, const QString &name)
{
    LoadSkinPicture(picture, name);
}
