#include "app/Option.h"

#include <QLabel>
#include <QPixmap>

namespace {

QPixmap SkinPicture(const QString &name)
{
    return QPixmap(QStringLiteral(":/skin/") + name.toLower() + QStringLiteral(".png"));
}

} // namespace

void Option::LoadPngResource(QLabel *image, const QString &name)
{
    image->setPixmap(SkinPicture(name));
}

void Option::LoadBitmapResource(QLabel *image, const QString &name)
{
    image->setPixmap(SkinPicture(name));
}
