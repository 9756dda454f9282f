/*
 * Paints the receiver chain from left to right into a fixed-size image, using small helpers for
 * arrows, amplifiers, filters and boxes. The amplifiers, filters and mixer take their places from
 * the rectangles in the header, while the antenna, PLL, ADC and USB shapes have coordinates set
 * here. Each helper sets the pen and brush it needs and leaves them changed, so drawing code
 * between helper calls must set its own.
 */
#include "app/HwPicture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor Wire(150, 190, 220);
const QColor Stage(60, 110, 160);
const QColor StageEdge(190, 215, 235);
const QColor Caption(230, 230, 230);

void Arrow(QPainter& p, QPointF from, QPointF to) {
    p.setPen(QPen(Wire, 1.6));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    // Too short for a direction: dividing by a length near 0 would give useless corners, so the
    // line stays without a head.
    if (len < 1.0) return;
    // u points along the line and n across it. From (0, 0) to (10, 0) the head has its tip at (10,
    // 0) and its corners at (4, 3) and (4, -3).
    const QPointF u = d / len, n(-u.y(), u.x());
    QPolygonF head;
    head << to << to - 6 * u + 3 * n << to - 6 * u - 3 * n;
    p.setBrush(Wire);
    p.setPen(Qt::NoPen);
    p.drawPolygon(head);
}

void Amplifier(QPainter& p, const QRect& r, const QString& name) {
    const double cy = r.center().y() + 0.5;
    QPolygonF tri;
    // The arrows in DrawHwPicture use the same insets, 6 at the left and 4 at the right, so the
    // wires meet the triangle; change them together.
    tri << QPointF(r.left() + 6, cy - 16) << QPointF(r.right() - 4, cy)
        << QPointF(r.left() + 6, cy + 16);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Stage.lighter(140));
    g.setColorAt(1, Stage.darker(130));
    p.setBrush(g);
    p.setPen(QPen(StageEdge, 1.2));
    p.drawPolygon(tri);
    p.setPen(Caption);
    p.drawText(QRect(r.left() + 4, int(cy) - 7, r.width() - 14, 14), Qt::AlignCenter, name);
}

void Filter(QPainter& p, const QRect& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Stage.lighter(130));
    g.setColorAt(1, Stage.darker(140));
    p.setBrush(g);
    p.setPen(QPen(StageEdge, 1.2));
    p.drawRoundedRect(r, 3, 3);
    // A band-pass response inside the box.
    QPainterPath curve;
    const double x0 = r.left() + 5, x1 = r.right() - 5, yb = r.bottom() - 5, yt = r.top() + 6;
    curve.moveTo(x0, yb);
    curve.cubicTo(x0 + 8, yb, x0 + 8, yt, x0 + 12, yt);
    curve.lineTo(x1 - 12, yt);
    curve.cubicTo(x1 - 8, yt, x1 - 8, yb, x1, yb);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Caption, 1.2));
    p.drawPath(curve);
}

void Box(QPainter& p, const QRect& r, const QString& name) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(90, 90, 100));
    g.setColorAt(1, QColor(45, 45, 55));
    p.setBrush(g);
    p.setPen(QPen(StageEdge, 1.2));
    p.drawRoundedRect(r, 3, 3);
    p.setPen(Caption);
    p.drawText(r, Qt::AlignCenter, name);
}

}  // namespace

QImage DrawHwPicture() {
    QImage image(HwPictureWidth, HwPictureHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the background has to be filled before drawing.
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("Tahoma");
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    // QRect centres are integers: rows 4 to 47 give 25, so cy is 25.5. The filter areas, rows 14
    // to 37, have the same centre, which lets one straight wire join the stages.
    const double cy = HwLnaArea.center().y() + 0.5;

    // Antenna.
    p.setPen(QPen(Wire, 1.6));
    p.drawLine(QPointF(14, cy), QPointF(14, 8));
    p.drawLine(QPointF(6, 8), QPointF(14, 18));
    p.drawLine(QPointF(22, 8), QPointF(14, 18));
    Arrow(p, QPointF(14, cy), QPointF(HwLnaArea.left() + 6, cy));

    Amplifier(p, HwLnaArea, "LNA");
    Arrow(p, QPointF(HwLnaArea.right() - 4, cy), QPointF(HwRfFilterArea.left(), cy));
    Filter(p, HwRfFilterArea);
    // The 14 is the radius of the mixer circle below, so the arrow ends at its rim.
    Arrow(p, QPointF(HwRfFilterArea.right(), cy), QPointF(HwMixerArea.center().x() - 14, cy));

    // Mixer: a circle with a cross, the PLL feeding it from below.
    const QPointF m(HwMixerArea.center().x() + 0.5, cy);
    QRadialGradient rg(m, 14);
    rg.setColorAt(0, Stage.lighter(150));
    rg.setColorAt(1, Stage.darker(130));
    p.setBrush(rg);
    p.setPen(QPen(StageEdge, 1.2));
    p.drawEllipse(m, 14, 14);
    p.setPen(QPen(Caption, 1.6));
    p.drawLine(m + QPointF(-9, -9), m + QPointF(9, 9));
    p.drawLine(m + QPointF(-9, 9), m + QPointF(9, -9));
    Box(p, QRect(int(m.x()) - 16, 50, 32, 13), "PLL");
    Arrow(p, QPointF(m.x(), 50), QPointF(m.x(), cy + 14));
    Arrow(p, QPointF(m.x() + 14, cy), QPointF(HwIfFilterArea.left(), cy));

    Filter(p, HwIfFilterArea);
    Arrow(p, QPointF(HwIfFilterArea.right(), cy), QPointF(HwIfAmpArea.left() + 6, cy));
    Amplifier(p, HwIfAmpArea, "IF");
    Arrow(p, QPointF(HwIfAmpArea.right() - 4, cy), QPointF(306, cy));
    // From here the x positions are fixed: the ADC box spans 306 to 346 and the USB box 360 to
    // 404, inside the picture's width of 408.
    Box(p, QRect(306, int(cy) - 11, 40, 22), "ADC");
    Arrow(p, QPointF(346, cy), QPointF(360, cy));
    Box(p, QRect(360, int(cy) - 11, 44, 22), "USB");
    return image;
}
