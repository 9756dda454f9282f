/*
 * Checks Qt's font database for the window font names, fills gaps from font files or by
 * substitution, and builds coloured labels; InstallWindowFonts has to run before MakeLabel, which
 * measures its text at once.
 */
#include "controls/Fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>

namespace {

bool HasFamily(const QString& family) { return QFontDatabase::families().contains(family); }

}  // namespace

bool InstallWindowFonts() {
    static bool done = false;
    static bool realTahoma = false;
    if (done) return realTahoma;
    done = true;

    realTahoma = HasFamily(TahomaFamily());
    if (!realTahoma) {
        const QString folder = QString::fromLatin1(WineFontFolder);
        for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
            const QString path = folder + '/' + QString::fromLatin1(file);
            if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
        }
        // Looked up again because a file may be absent or fail to load; the family list decides
        // the result.
        realTahoma = HasFamily(TahomaFamily());
    }
    // A substitution only redirects font matching and adds no family, so the result stays false.
    if (!realTahoma) QFont::insertSubstitution(TahomaFamily(), QStringLiteral("DejaVu Sans"));
    if (!HasFamily(VerdanaFamily())) {
        QFont::insertSubstitution(VerdanaFamily(), QStringLiteral("DejaVu Sans"));
    }
    return realTahoma;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QFont& font, QColor colour, int x,
                  int y) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->move(x, y);
    // Comes after setFont because the size is computed from the text in the label's current font.
    label->adjustSize();
    return label;
}
