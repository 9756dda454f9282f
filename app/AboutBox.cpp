/*
 * Builds a borderless window once, with its labels and button at fixed pixel positions, and from
 * then on shows and hides that same window. The constructor renders the backdrop into a pixmap, so
 * a repaint just copies it. AboutClick places the window, shows it and gives the button the focus.
 * The button hides it again, and hideEvent then reports to the owner through the Hidden callback.
 */
#include "app/AboutBox.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>

#include "controls/Fonts.h"

namespace {

const QColor White(255, 255, 255);
const QColor Silver(200, 204, 212);
const QColor Yellow(255, 226, 120);
const QColor LinkColour(120, 190, 255);

// A label centred across the panel at y.
QLabel* MakeLine(QWidget* panel, const QString& text, const QFont& font, QColor colour, int y) {
    // The panel becomes the label's parent and deletes it, so callers keep the returned pointer
    // without owning it.
    auto* label = new QLabel(text, panel);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGeometry(0, y, panel->width(), QFontMetrics(font).height() + 2);
    return label;
}

}  // namespace

// The links are copied into links_, so the temporary made by the default argument may end with the
// call.
TAboutBox::TAboutBox(const TAboutLinks& links, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), links_(links) {
    setWindowTitle(QStringLiteral("About Trevix+"));
    setModal(false);
    setFixedSize(FormWidth, FormHeight);
    // Drawn at the size the window is fixed to, so paintEvent can copy it without scaling.
    Background = DrawBackground(FormWidth, FormHeight);

    Panel = new QWidget(this);
    // The panel is 299 - 28 = 271 pixels wide and lies 4 pixels inside the dim rounded rectangle
    // that DrawBackground paints. Moving one means moving the other.
    Panel->setGeometry(14, 12, FormWidth - 28, 148);
    Panel->setAttribute(Qt::WA_TranslucentBackground);
    LProgram = MakeLine(Panel, QString::fromLatin1(ProgramText), TahomaPx(16, true), White, 8);
    LDongle = MakeLine(Panel, QString::fromLatin1(DongleText), TahomaPx(12, false), Silver, 32);
    Version = MakeLine(Panel, QString(), TahomaPx(13, true), Yellow, 60);
    Version->setText(QString::fromLatin1(VersionText));
    LCompiled = MakeLine(Panel, QString::fromLatin1(CompiledText), TahomaPx(11, false), Silver, 82);
    LAuthor = MakeLine(Panel, QString::fromLatin1(AuthorText), TahomaPx(11, false), Silver, 104);
    // The colour is repeated in the anchor's style because rich text does not draw links in the
    // label's WindowText colour. The three values go into one arg call, so a percent sign in the
    // address is not taken for a placeholder.
    LWeb = MakeLine(
        Panel,
        QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
            .arg(QString::fromLatin1(WebAddress), LinkColour.name(), QString::fromLatin1(WebText)),
        TahomaPx(11, false), LinkColour, 124);
    LWeb->setTextFormat(Qt::RichText);
    LWeb->setOpenExternalLinks(true);
    // Makes the link usable by mouse and keyboard; setOpenExternalLinks then hands it to the
    // desktop's browser.
    LWeb->setTextInteractionFlags(Qt::TextBrowserInteraction);

    OKButton = new QPushButton(QString::fromLatin1(OKText), this);
    OKButton->setGeometry((FormWidth - 140) / 2, 170, 140, 26);
    OKButton->setFont(TahomaPx(12, true));
    OKButton->setDefault(true);
    OKButton->setCursor(Qt::PointingHandCursor);
    OKButton->setStyleSheet(
        QStringLiteral("QPushButton { color: black; background: #dfe6ee; border: 1px solid #5a6a80;"
                       " border-radius: 3px; }"
                       "QPushButton:hover { background: #f4f8fc; }"
                       "QPushButton:pressed { background: #b8c4d2; }"
                       "QPushButton:focus { border: 1px solid #ffe278; }"));
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

QPixmap TAboutBox::DrawBackground(int w, int h) {
    QPixmap picture(w, h);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient night(0, 0, w, h);
    night.setColorAt(0.0, QColor(30, 52, 92));
    night.setColorAt(0.6, QColor(12, 20, 38));
    night.setColorAt(1.0, QColor(4, 6, 14));
    p.fillRect(0, 0, w, h, night);
    // Radio waves from an antenna at the lower left.
    const QPointF mast(34, h - 30.0);
    // The radii grow from 22 to 154 pixels while the alpha falls from 106 to 22. A ninth ring
    // would make the alpha negative.
    for (int i = 1; i <= 7; ++i) {
        const double r = 22.0 * i;
        p.setPen(QPen(QColor(110, 170, 240, 120 - 14 * i), 2.0));
        // Qt counts arc angles in sixteenths of a degree: this one starts at 10 degrees and sweeps
        // 70 counter-clockwise.
        p.drawArc(QRectF(mast.x() - r, mast.y() - r, 2 * r, 2 * r), 10 * 16, 70 * 16);
    }
    p.setPen(QPen(QColor(150, 170, 200, 150), 2.0));
    p.drawLine(mast, mast + QPointF(0, 24));
    p.drawLine(mast + QPointF(-8, 24), mast + QPointF(8, 24));
    // A dim panel behind the texts.
    QPainterPath panel;
    panel.addRoundedRect(QRectF(10, 8, w - 20, 156), 8, 8);
    p.fillPath(panel, QColor(0, 0, 0, 110));
    p.setPen(QPen(QColor(120, 150, 200, 90), 1.0));
    p.drawPath(panel);
    // The window's own edge (it has no border).
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(96, 120, 160));
    // An outline drawn by drawRect reaches one pixel past its width and height, hence the minus
    // one.
    p.drawRect(0, 0, w - 1, h - 1);
    return picture;
}

void TAboutBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, Background);
}

void TAboutBox::PlaceWindow() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->geometry();
    // On a 1920 x 1080 screen at the origin this gives 810, 435. The screen's own left and top are
    // added so that it also works on a second monitor.
    move(area.left() + (area.width() - FormWidth) / 2,
         area.top() + (area.height() - FormHeight) / 2);
}

// May be called while the box is already showing: it is then centred again and brought to the
// front.
void TAboutBox::AboutClick() {
    PlaceWindow();
    show();
    raise();
    activateWindow();
    OKButton->setFocus();
}

void TAboutBox::OKButtonClick() { hide(); }

// Escape and a close also hide a dialog, so Hidden hears of them as well as of the button.
// Spontaneous hides come from the window system, for example on minimising, and are not reported.
void TAboutBox::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous() && links_.Hidden) links_.Hidden();
}
