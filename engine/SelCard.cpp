/*
 * Draws and runs the modal card picker. The constructor paints the background once and builds the
 * controls; each Execute then goes through FormShow, which reloads choice_ and the list from the
 * receiver, before it enters the modal loop. Row changes flow from the list into choice_, and only
 * OkButtClick carries them on to the receiver's SDR. SelCardPupClick hands Execute to
 * ChangeOutputCard as a callback and turns the result into a beep or a notice to the main window.
 */
#include "engine/SelCard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSignalBlocker>
#include <cmath>

#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "engine/Receiver.h"

namespace {

const QColor White(255, 255, 255);
const QColor Silver(192, 192, 192);
const QColor Black(0, 0, 0);
const QColor Grey(128, 128, 128);
const QColor ListColour(14, 22, 36);
const QColor ListText(218, 232, 241);
const QColor ListHighlight(40, 86, 150);

// Over the window's drawn background.
QLabel* MakeClearLabel(QWidget* parent, const QString& text, const QFont& font, QColor colour,
                       int x, int y) {
    QLabel* label = ::MakeLabel(parent, text, font, colour, x, y);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

}  // namespace

TSelCardForm::TSelCardForm(const TSelCardLinks& links, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      links_(links) {
    setWindowTitle(QString::fromLatin1(TitleText));
    // The fixed size lets the picture drawn below serve for every repaint without scaling.
    setFixedSize(FormWidth, FormHeight);
    setFont(TahomaPx(11, false));
    Background = DrawBackground(FormWidth, FormHeight);
    CreateControls();
}

void TSelCardForm::CreateControls() {
    Title = MakeClearLabel(this, QString::fromLatin1(TitleText), TahomaPx(16, true), White, 16, 10);
    LChooseCardOut =
        MakeClearLabel(this, QString::fromLatin1(PromptText), TahomaPx(12, false), Silver, 16, 42);

    CardOutBox = new QListWidget(this);
    CardOutBox->setGeometry(16, 62, 368, 124);
    CardOutBox->setFont(TahomaPx(12, false));
    CardOutBox->setSelectionMode(QAbstractItemView::SingleSelection);
    CardOutBox->setFrameShape(QFrame::Panel);
    CardOutBox->setFrameShadow(QFrame::Sunken);
    QPalette lp = CardOutBox->palette();
    lp.setColor(QPalette::Base, ListColour);
    lp.setColor(QPalette::Text, ListText);
    lp.setColor(QPalette::Highlight, ListHighlight);
    lp.setColor(QPalette::HighlightedText, White);
    CardOutBox->setPalette(lp);

    // Captures by reference, which is fine because it is called only inside this function. The
    // buttons are 72 wide, so Cancel at 312 ends at 384, flush with the list's right edge (16 +
    // 368).
    auto makeButton = [&](const char* caption, int x) {
        auto* b = new TFreeButton(this);
        b->setGeometry(x, 198, 72, 24);
        b->setFont(TahomaPx(12, false));
        b->SetCaption(QString::fromLatin1(caption));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    OkButt = makeButton("OK", 224);
    CancButt = makeButton("Cancel", 312);

    // Listens to the current row rather than to mouse clicks, so moving with the arrow keys
    // updates choice_ too.
    connect(CardOutBox, &QListWidget::currentRowChanged, this, [this](int) { CardOutBoxClick(); });
    connect(CardOutBox, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem*) { CardOutBoxDblClick(); });
    OkButt->OnClick = [this](QObject*) { OkButtClick(); };
    CancButt->OnClick = [this](QObject*) { CancButtClick(); };
}

QPixmap TSelCardForm::DrawBackground(int w, int h) {
    // A new pixmap's contents are undefined; the opaque sky gradient has to cover all of it before
    // the translucent layers are drawn.
    QPixmap picture(w, h);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(24, 44, 78));
    sky.setColorAt(0.55, QColor(10, 18, 34));
    sky.setColorAt(1.0, QColor(2, 4, 10));
    p.fillRect(0, 0, w, h, sky);
    // A faint glow at the upper right, as from a lit display.
    QRadialGradient glow(w * 0.85, h * 0.1, w * 0.6);
    glow.setColorAt(0.0, QColor(70, 120, 190, 90));
    glow.setColorAt(1.0, QColor(70, 120, 190, 0));
    p.fillRect(0, 0, w, h, glow);
    // A spectrum trace along the bottom: a noise floor with a few carriers.
    QPainterPath trace;
    const double floor = h - 14.0;
    for (int x = 0; x <= w; x += 2) {
        // Y grows downwards, so subtracting lifts the trace. The two sines together move it at
        // most 5 pixels from the floor and give the same ripple on every run.
        double y = floor - 3.0 * std::sin(x * 0.37) - 2.0 * std::sin(x * 1.13 + 1.0);
        for (const double centre : {0.22, 0.5, 0.78}) {
            // Each carrier is a bell curve. At w = 400 the centres are 88, 200 and 312; the middle
            // peak rises 26 pixels, the others 15.6, and 5 pixels off centre (d = 1) about 37% of
            // the height is left.
            const double d = (x - centre * w) / 5.0;
            y -= 26.0 * std::exp(-d * d) * (centre == 0.5 ? 1.0 : 0.6);
        }
        if (x == 0) {
            trace.moveTo(x, y);
        } else {
            trace.lineTo(x, y);
        }
    }
    p.setPen(QPen(QColor(80, 200, 230, 110), 1.2));
    p.drawPath(trace);
    // Grid lines of a scale, and a frame (the window has no border of its own).
    p.setPen(QColor(255, 255, 255, 18));
    for (int x = 40; x < w; x += 40) p.drawLine(x, h - 50, x, h - 2);
    // Smoothing goes off so that the one-pixel frame lines stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(96, 120, 160));
    // An outline drawn with a one-pixel pen covers one pixel more than the given size, so w - 1
    // and h - 1 keep the right and bottom edges inside the picture.
    p.drawRect(0, 0, w - 1, h - 1);
    p.setPen(QColor(0, 0, 0));
    p.drawRect(1, 1, w - 3, h - 3);
    return picture;
}

void TSelCardForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, Background);
}

bool TSelCardForm::FormShow() {
    setGeometry(FormLeft, FormTop, FormWidth, FormHeight);
    CancButt->SetFontColor(CancButt->isEnabled() ? Black : Grey);
    TReceiver& receiver = links_.Receiver;
    // Reloading the copy at each showing drops whatever an earlier, cancelled showing had
    // selected. Without a sound layer the list is empty, and FormShow returns false.
    choice_.Begin(receiver.SDR, receiver.HasSound() ? ListOutputCards(receiver.Sound().Wave())
                                                    : std::vector<TOutputCard>{});
    // Clearing and refilling the list would emit currentRowChanged and run CardOutBoxClick,
    // overwriting the selection in choice_ before it is read back below.
    const QSignalBlocker blocker(CardOutBox);
    CardOutBox->clear();
    // Lines are added in the order of Cards(), so a row number in the list is also the index that
    // choice_ works with.
    for (const TOutputCard& card : choice_.Cards()) {
        CardOutBox->addItem(QString::fromStdString(card.Name));
    }
    CardOutBox->setCurrentRow(choice_.SelectedRow());
    return !choice_.Empty();
}

bool TSelCardForm::Execute() {
    if (!FormShow()) return false;
    return exec() == QDialog::Accepted;
}

// The row is -1 when no line is current, and it is passed on as it is.
void TSelCardForm::CardOutBoxClick() { choice_.Select(CardOutBox->currentRow()); }

void TSelCardForm::CardOutBoxDblClick() {
    // Takes over the row first, so that OK commits the line that was double-clicked.
    CardOutBoxClick();
    OkButtClick();
}

void TSelCardForm::OkButtClick() {
    if (choice_.SelectedRow() < 0) return;  // nothing to choose
    // Commits before accept, so the receiver state already holds the new card when Execute returns
    // true to its caller.
    choice_.CommitTo(links_.Receiver.SDR);
    accept();
}

void TSelCardForm::CancButtClick() { reject(); }

void TSelCardForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key is consumed even when no row is selected and OK does nothing, so QDialog does
        // not act on it as well.
        OkButtClick();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc: reject, the Cancel
}

void TSelCardForm::SelCardPupClick() {
    // ChangeOutputCard gets the showing as a callback and runs the rest of the flow itself; its
    // result is kept for LastChange.
    lastChange_ = ChangeOutputCard(links_.Receiver, [this] { return Execute(); });
    switch (lastChange_) {
        case TCardChange::SameCard:
            if (links_.Beep) {
                links_.Beep();
            } else {
                QApplication::beep();
            }
            break;
        case TCardChange::Restarted:
        // A failed restart is announced as well, because the main window has to show the run's
        // state in either case.
        case TCardChange::RestartFailed:
            if (links_.RunChanged) links_.RunChanged();
            break;
        case TCardChange::Cancelled:
        case TCardChange::NextStart:
            break;
    }
}
