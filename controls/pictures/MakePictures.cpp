// controls_make_pictures [folder]: draws every control picture and writes NAME.png into the
// folder (default: the source folder of the pictures, so that a changed drawing is committed
// with its PNGs). Run it after changing DrawPictures.cpp; the controls test that compares the
// committed pictures with the drawing fails until then.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "controls/pictures/DrawPictures.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : TREVIX_PICTURES_DIR;
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    for (const QString& name : ControlPictureNames()) {
        const QString file = QDir(folder).filePath(name + ".png");
        if (!DrawControlPicture(name).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    std::printf("%lld pictures written to %s\n", (long long)ControlPictureNames().size(),
                qPrintable(folder));
    return 0;
}
