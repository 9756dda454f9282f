#include "controls/pictures/DrawPictures.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

const QRgb keyColour = qRgb(255, 0, 255);

int lerp(int a, int b, int step, int steps) {
    // Rounded linear interpolation, exact at both ends.
    return a + int(std::lround(double(b - a) * step / steps));
}

QRgb lerpRgb(QColor a, QColor b, int step, int steps) {
    return qRgb(lerp(a.red(), b.red(), step, steps), lerp(a.green(), b.green(), step, steps),
                lerp(a.blue(), b.blue(), step, steps));
}

// A face w × h with 2-pixel chamfered corners: key colour outside, a 1-pixel border, a vertical
// gradient body and a lighter line under the top border. Drawn pixel by pixel so that no blended
// pixel touches the key colour.
QImage drawKeyFace(int w, int h, QColor top, QColor bottom, QColor border) {
    QImage image(w, h, QImage::Format_RGB32);
    const int cut = 2;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const QRgb body = lerpRgb(top, bottom, y, h - 1);
        for (int x = 0; x < w; ++x) {
            const int dx = std::min(x, w - 1 - x);
            const int dy = std::min(y, h - 1 - y);
            if (dx + dy < cut) {
                line[x] = keyColour;
            } else if (dx == 0 || dy == 0 || dx + dy == cut) {
                line[x] = border.rgb();
            } else if (y == 1 || (y == 2 && dx == 1)) {
                line[x] = QColor(body).lighter(135).rgb();
            } else {
                line[x] = body;
            }
        }
    }
    return image;
}

// A vertical indicator lamp with a darker rim.
void drawLamp(QImage& image, QRect r, QColor lit) {
    QPainter p(&image);
    p.fillRect(r, lit.darker(170));
    p.fillRect(r.adjusted(1, 1, -1, -1), lit);
}

QImage drawAdButtFace(int width, bool on, int lampX, int lampWidth) {
    QImage face =
        on ? drawKeyFace(width, 22, QColor(70, 104, 150), QColor(30, 50, 84), QColor(10, 12, 18))
           : drawKeyFace(width, 22, QColor(56, 62, 78), QColor(24, 27, 36), QColor(10, 12, 18));
    if (lampWidth > 0) {
        drawLamp(face, QRect(lampX, 5, lampWidth, 12),
                 on ? QColor(60, 255, 60) : QColor(26, 62, 26));
    }
    return face;
}

// The grey key: a lighter top face (where its caption sits, y = 1) over a darker lip.
QImage drawGreyKey() {
    // Dark enough for the default white caption of a down button to stand out.
    QImage face =
        drawKeyFace(135, 22, QColor(112, 112, 112), QColor(82, 82, 82), QColor(28, 28, 28));
    for (int y = 17; y < 21; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(face.scanLine(y));
        for (int x = 2; x < 133; ++x) {
            if (line[x] != keyColour && line[x] != QColor(28, 28, 28).rgb()) {
                line[x] = lerpRgb(QColor(60, 60, 60), QColor(44, 44, 44), y - 17, 3);
            }
        }
    }
    return face;
}

// A 51 × 26 mode key: the mode's name, and a lamp strip along the bottom that is lit when on.
QImage drawModeFace(const QString& label, bool on) {
    QImage face =
        on ? drawKeyFace(51, 26, QColor(64, 110, 172), QColor(22, 48, 92), QColor(8, 10, 16))
           : drawKeyFace(51, 26, QColor(58, 64, 80), QColor(24, 27, 36), QColor(8, 10, 16));
    drawLamp(face, QRect(12, 20, 27, 3), on ? QColor(70, 255, 70) : QColor(26, 56, 26));
    QPainter p(&face);
    QFont font;
    font.setFamilies({"DejaVu Sans", "Tahoma"});
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(on ? QColor(255, 222, 70) : QColor(150, 156, 170));
    p.drawText(QRect(2, 3, 47, 15), Qt::AlignHCenter | Qt::AlignVCenter, label);
    return face;
}

// 100 × 100, constant along each row, linear from the top colour to the bottom colour.
QImage drawGradient(QColor top, QColor bottom) {
    QImage image(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line, line + 100, lerpRgb(top, bottom, y, 99));
    }
    return image;
}

struct ModeName {
    const char* prefix;
    const char* label;
};
const ModeName modeNames[] = {{"AM", "AM"},   {"ECSS", "ECSS"}, {"FM", "FM"},  {"LSB", "LSB"},
                              {"USB", "USB"}, {"CW", "CW"},     {"DRM", "DRM"}};

}  // namespace

QStringList ControlPictureNames() {
    QStringList names{"BUTTON39ON",  "BUTTON39OFF",  "BUTTON63ON", "BUTTON63OFF",
                      "BUTTON118ON", "BUTTON118OFF", "GREYKEYOFF"};
    for (const ModeName& m : modeNames) {
        names << QString(m.prefix) + "ON" << QString(m.prefix) + "OFF";
    }
    names << "SFUMATO"
          << "SFUMATOCHIARO";
    return names;
}

QImage DrawControlPicture(const QString& name) {
    if (name == "BUTTON39ON") return drawAdButtFace(39, true, 0, 0);
    if (name == "BUTTON39OFF") return drawAdButtFace(39, false, 0, 0);
    // The lamps of the wider buttons sit at the left; the caption offsets of TAdButt (+4, +7)
    // move the caption clear of them.
    if (name == "BUTTON63ON") return drawAdButtFace(63, true, 5, 4);
    if (name == "BUTTON63OFF") return drawAdButtFace(63, false, 5, 4);
    if (name == "BUTTON118ON") return drawAdButtFace(118, true, 6, 6);
    if (name == "BUTTON118OFF") return drawAdButtFace(118, false, 6, 6);
    if (name == "GREYKEYOFF") return drawGreyKey();
    for (const ModeName& m : modeNames) {
        if (name == QString(m.prefix) + "ON") return drawModeFace(m.label, true);
        if (name == QString(m.prefix) + "OFF") return drawModeFace(m.label, false);
    }
    if (name == "SFUMATO") return drawGradient(QColor(117, 128, 185), QColor(4, 16, 84));
    if (name == "SFUMATOCHIARO") return drawGradient(QColor(144, 155, 212), QColor(31, 43, 111));
    return QImage();
}
