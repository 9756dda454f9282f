/*
 * Loads named pictures from the compiled-in resources and keeps each result in a function-local
 * cache. The transparent variant starts from the plain picture and has a cache of its own. Null
 * images are cached too, so an unknown name is looked up only once.
 */
#include "controls/Pictures.h"

#include <QHash>

// Q_INIT_RESOURCE must be used outside any namespace; it pulls the compiled-in resources of the
// static library into every program that loads a picture.
static void initControlPictures() {
    static const bool done = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    (void)done;
}

QImage ControlPicture(const QString& name) {
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it.value();
    initControlPictures();
    QImage image(":/controls/" + name);
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_RGB32);
    cache.insert(name, image);
    return image;
}

QImage TransparentControlPicture(const QString& name) {
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it.value();
    QImage image = ControlPicture(name);
    if (!image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Copied before the loop clears pixels. Both sides of the comparison are opaque ARGB
        // values, since the source had no alpha.
        const QRgb key = image.pixel(0, image.height() - 1);
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    cache.insert(name, image);
    return image;
}
