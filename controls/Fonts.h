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

#include <QString>

// Where the Tahoma files are looked for first (fonts-wine).
inline constexpr const char* WineFontFolder = "/usr/share/wine/fonts";

// True when "Tahoma" is a real Tahoma afterwards (installed or registered here).
bool InstallWindowFonts();

// The family a window names after InstallWindowFonts: "Tahoma" or "Verdana".
inline QString TahomaFamily() { return QStringLiteral("Tahoma"); }
inline QString VerdanaFamily() { return QStringLiteral("Verdana"); }
