// The fonts the windows name: Tahoma (captions, labels, grid) and Verdana (status lines).
//
// InstallWindowFonts makes both names resolve to fonts of the same pixel height: Tahoma to the
// metric-compatible Tahoma of Debian's fonts-wine package (which fontconfig does not list, so it
// is registered with the application), or to DejaVu Sans where that is missing; Verdana to
// DejaVu Sans, which was drawn on Verdana's proportions. A system that has the real fonts
// keeps them.
//
// GUI thread, after the QGuiApplication exists; calling it again does nothing more.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Where the Tahoma files are looked for first (fonts-wine).
inline constexpr const char* WineFontFolder = "/usr/share/wine/fonts";

// True when "Tahoma" is a real Tahoma afterwards (installed or registered here).
bool InstallWindowFonts();

// The family a window names after InstallWindowFonts: "Tahoma" or "Verdana".
inline QString TahomaFamily() { return QStringLiteral("Tahoma"); }
inline QString VerdanaFamily() { return QStringLiteral("Verdana"); }

// The window fonts at a pixel height (the windows' sizes are pixels, not points).
inline QFont TahomaPx(int pixels, bool bold) {
    QFont f(TahomaFamily());
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
inline QFont VerdanaPx(int pixels) {
    QFont f(VerdanaFamily());
    f.setPixelSize(pixels);
    return f;
}

// A label on parent in this font and text colour, at (x, y) and sized to its text.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QFont& font, QColor colour, int x,
                  int y);
