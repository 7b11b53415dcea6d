/*
 * Loads the program's pictures from a resource compiled into the library and registers that
 * resource once, before any lookup. From it come the emblem with a colour-keyed mask, the banner,
 * a two-size icon, and a copy of the 48-pixel icon written to the user's data folder. Every public
 * function calls EnsurePictures first, so the resource paths resolve whichever function is called
 * first.
 */
#include "app/qt/pictures.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

// The pictures live in a static library: their resource must be registered by
// hand, or the linker leaves it out.
static void RegisterPictures()
{
    // A function-local static runs its initializer only once, even when several threads call at
    // the same time, so later calls skip the registration.
    static const bool registered = [] {
        Q_INIT_RESOURCE(tarnwell);
        return true;
    }();
    (void)registered;
}

namespace tarnwell {

void EnsurePictures()
{
    RegisterPictures();
}

QPixmap TransparentByBottomLeft(const QImage& image)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    if (image.isNull())
        return pixmap;
    // The key is the bottom-left pixel; for a 32 x 32 image that is pixel (0, 31). Every pixel of
    // exactly that colour, alpha included, is masked out.
    const QRgb key = image.pixel(0, image.height() - 1);
    pixmap.setMask(pixmap.createMaskFromColor(QColor::fromRgba(key), Qt::MaskInColor));
    return pixmap;
}

QPixmap EmblemPixmap()
{
    EnsurePictures();
    return TransparentByBottomLeft(QImage(QStringLiteral(":/pictures/emblem.xpm")));
}

QPixmap BannerPixmap()
{
    EnsurePictures();
    return QPixmap(QStringLiteral(":/pictures/banner.jpg"));
}

QIcon ProgramIcon()
{
    EnsurePictures();
    QIcon icon;
    icon.addFile(QStringLiteral(":/pictures/icon32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/pictures/icon48.png"), QSize(48, 48));
    return icon;
}

QString SaveProgramIconFile()
{
    EnsurePictures();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    const QString folder = data + QStringLiteral("/icons/hicolor/48x48/apps");
    const QString path = folder + QStringLiteral("/tarnwell.png");
    if (!QDir().mkpath(folder))
        return QString();
    // Any earlier copy is removed first, because QFile::copy does not overwrite an existing file.
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(":/pictures/icon48.png"), path))
        return QString();
    // A file copied out of a Qt resource is read-only, so the permissions are set to owner
    // read-write and read for everyone else.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    return path;
}

}  // namespace tarnwell
