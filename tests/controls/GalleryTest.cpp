// The gallery: renders every control in its states, on the window colours it is used on, and
// compares each sheet with its committed reference in tests/fixtures/gallery/controls within a
// tolerance that lets another machine's fonts through but not a control drawn wrong. The sheets
// are also written to <build>/gallery/controls (one per group, controls-gallery.png with all of
// them) for people to look at; a sheet that does not match leaves <name>-diff.png beside them.
// TREVIX_GALLERY_UPDATE=1 writes the references instead (scripts/gallery.sh --update).
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "QtTestMain.h"
#include "TestHelpers.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/AdvanceBar.h"
#include "controls/DRLabel.h"
#include "controls/FreeButton.h"
#include "controls/GradGauge.h"
#include "controls/HScale.h"
#include "controls/ModeButt.h"
#include "controls/MultiSlider.h"
#include "controls/NakedSlider.h"
#include "controls/Pictures.h"
#include "controls/SMeter.h"
#include "controls/SevenSegDisp.h"
#include "controls/WFall.h"

namespace {

const QColor mainWindow(0, 0, 0);         // main and advanced windows
const QColor spectrumWindow(31, 41, 57);  // spectrum window
const QColor silver(192, 192, 192);

// A panel of one window colour with small silver notes beside the controls.
class Panel : public QWidget {
  public:
    // Labels made by note() take the font and the silver text colour from the panel, so both are
    // set here once for all of them.
    Panel(QColor background, QSize size) {
        resize(size);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, background);
        pal.setColor(QPalette::WindowText, silver);
        setPalette(pal);
        QFont f("DejaVu Sans");
        // Given in pixels, not points, so that the text does not grow with the screen's resolution
        // setting.
        f.setPixelSize(10);
        setFont(f);
    }
    // The label is a child of the panel and is deleted with it. Outside a layout it has to be
    // given its size by adjustSize, or longer texts would be cut off.
    void note(int x, int y, const QString& text) {
        auto* label = new QLabel(text, this);
        label->move(x, y);
        label->adjustSize();
        label->show();
    }
    // Works for any control whose constructor takes the parent widget. The panel owns the control,
    // so the pointer is valid as long as the panel and must not be deleted by the test.
    template <class T>
    T* add(int x, int y) {
        T* control = new T(this);
        control->move(x, y);
        control->show();  // children added after the panel is shown are not shown with it
        return control;
    }
};

bool saveImage(const QImage& image, const QString& name) {
    // The result is not looked at: if the directory cannot be made, the save below fails and
    // returns false.
    QDir().mkpath(TREVIX_GALLERY_DIR);
    return image.save(QDir(TREVIX_GALLERY_DIR).filePath(name), "PNG");
}

// The panel is shown before it is grabbed, so that the controls have their final size and state.
// The image starts at the panel's corner, so positions in it are the positions given to add().
QImage grabPanel(Panel& panel) {
    showAndExpose(panel);
    return panel.grab().toImage();
}

// The sheets are compared as people look at them, a little out of focus: each pixel is the mean
// of the (2 * BlurRadius + 1)^2 square around it. Text is drawn by whatever fonts, hinting and
// antialiasing the machine has; out of focus, a glyph that moved by a pixel or lost its grey
// edges leaves its mean nearly as it was, while a control's face, frame or mark drawn in a
// wrong colour or place moves the mean of every pixel it covers. A pixel differs when one
// channel of its mean is more than ChannelTolerance off the reference's; a sheet matches while
// at most MaxDifferingShare of its pixels differ. Measured in docs/CONTROLS.md (Gallery).
constexpr int BlurRadius = 2;
// One pixel that changes from black to white moves the mean of 25 by 255 / 25, about 10, and
// passes; three of them within the same square move it by about 30 and do not.
constexpr int ChannelTolerance = 24;
// A 470 x 150 sheet has 70500 pixels, so up to 352 may differ. The limit grows with the sheet: a
// small control drawn wrong weighs less on a large one.
constexpr double MaxDifferingShare = 0.005;

// The defaults describe a complete mismatch, so a comparison that stops early cannot pass for a
// match.
struct Difference {
    bool sameSize = false;
    double share = 1.0;  // of the pixels that differ
    // Stays a null image when the sizes differ.
    QImage marked;       // the differing pixels in red over a dimmed copy of the sheet
};

// The mean of each channel over the square around each pixel (clipped at the borders), from
// summed-area tables.
std::vector<std::array<int, 3>> outOfFocus(const QImage& image) {
    const int w = image.width(), h = image.height();
    // One row and one column larger than the image and filled with 0: at(x, y) is the sum of the
    // pixels left of x and above y, so the borders need no special case. 64 bits, because 255 for
    // each pixel passes the range of an int at about 8.4 million pixels.
    std::vector<std::array<qint64, 3>> sum(size_t(w + 1) * (h + 1), {0, 0, 0});
    auto at = [&](int x, int y) -> std::array<qint64, 3>& { return sum[size_t(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y) {
        // Reads four bytes for each pixel, so the image must be in a 32-bit format; compare()
        // converts both before it calls this.
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int channel[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            // The sum to the left and the sum above both contain the area at (x, y), so that is
            // taken off once.
            for (int c = 0; c < 3; ++c)
                at(x + 1, y + 1)[c] = channel[c] + at(x, y + 1)[c] + at(x + 1, y)[c] - at(x, y)[c];
        }
    }
    std::vector<std::array<int, 3>> mean(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        // y0 is included and y1 is not. In row 0 they are 0 and 3, further inside y - 2 and y + 3.
        const int y0 = std::max(0, y - BlurRadius), y1 = std::min(h, y + BlurRadius + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - BlurRadius), x1 = std::min(w, x + BlurRadius + 1);
            // The real number of pixels, 25 inside but 9 in a corner, so that the means at the
            // borders do not turn darker.
            const qint64 area = qint64(x1 - x0) * (y1 - y0);
            // The sum over the square comes from its four corners in the table, so the work for a
            // pixel does not grow with the radius. The division drops the fraction, in both images
            // alike.
            for (int c = 0; c < 3; ++c)
                mean[size_t(y) * w + x][c] =
                    int((at(x1, y1)[c] - at(x0, y1)[c] - at(x1, y0)[c] + at(x0, y0)[c]) / area);
        }
    }
    return mean;
}

// `ignored`: areas whose pixels are not defined (filled alike in both before the comparison).
Difference compare(const QImage& actual, const QImage& reference, const QList<QRect>& ignored) {
    Difference d;
    // A reference read from a PNG may have another pixel format than a grabbed widget. After this,
    // both can be read as QRgb lines.
    QImage a = actual.convertToFormat(QImage::Format_RGB32);
    QImage r = reference.convertToFormat(QImage::Format_RGB32);
    // Filled before the means are taken: an undefined pixel would otherwise spread into the
    // squares of its neighbours up to 2 pixels away.
    for (QImage* image : {&a, &r}) {
        QPainter painter(image);
        for (const QRect& area : ignored) painter.fillRect(area, Qt::black);
    }
    d.sameSize = a.size() == r.size();
    // Beyond this point one index serves both images, so they must have the same size.
    if (!d.sameSize) return d;
    const auto ma = outOfFocus(a), mr = outOfFocus(r);
    d.marked = QImage(a.size(), QImage::Format_RGB32);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        QRgb* pm = reinterpret_cast<QRgb*>(d.marked.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The same row by row order in which outOfFocus() stores its means.
            const size_t i = size_t(y) * a.width() + x;
            bool differs = false;
            // One channel is enough: a change of hue at equal brightness is found as well.
            for (int c = 0; c < 3; ++c) differs |= std::abs(ma[i][c] - mr[i][c]) > ChannelTolerance;
            differing += differs;
            // White becomes 85, dark enough for the red pixels to stand out while the controls can
            // still be recognised.
            const int grey = qGray(pa[x]) / 3;
            pm[x] = differs ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
        }
    }
    d.share = double(differing) / (double(a.width()) * a.height());
    return d;
}

// Looks at every second pixel of every second row, which is enough to tell a drawn sheet from an
// empty one. A line one pixel wide may be missed.
int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace

// Qt Test runs the slots in the order of their declaration, and the sheets collected on the way
// are used by the last one.
class GalleryTest : public QObject {
    Q_OBJECT
  private slots:
    void adButt();
    void modeButt();
    void advanceBar();
    void multiSlider();
    void wFall();
    void digitsAndGauges();
    void buttonsAndLabels();
    void slidersRulerAndMeter();
    void pictures();
    // Has to stay the last slot: it draws what the slots above have put into sheets_.
    void overview();

  private:
    // Checks, writes and compares one sheet. A QVERIFY that fails in here returns from keep()
    // only, so the test that called it runs on to its end, but it is recorded as failed.
    void keep(const QString& name, const QImage& image, const QList<QRect>& ignored = {}) {
        QVERIFY2(colourCount(image) > 3, qPrintable(name + " is blank"));
        // Written before the comparison, so that the sheet can be looked at when it does not match
        // or has no reference yet.
        QVERIFY2(saveImage(image, name + ".png"), qPrintable("cannot write " + name));
        // Added before the comparison as well: the combined picture also shows the sheets that
        // failed.
        sheets_ << qMakePair(name, image);
        const QString reference = QDir(TREVIX_GALLERY_REFERENCES).filePath(name + ".png");
        // Only the value 1 counts; an unset variable gives 0.
        if (qEnvironmentVariableIntValue("TREVIX_GALLERY_UPDATE") == 1) {
            QVERIFY(QDir().mkpath(TREVIX_GALLERY_REFERENCES));
            // For a PNG, quality 0 means the strongest compression. It costs time but no detail,
            // as the format is lossless.
            QVERIFY2(image.save(reference, "PNG", 0), qPrintable("cannot write " + reference));
            return;
        }
        // A missing or unreadable file gives a null image, which the next line reports as a
        // missing reference.
        const QImage expected(reference);
        QVERIFY2(!expected.isNull(), qPrintable("no reference " + reference));
        const Difference d = compare(image, expected, ignored);
        QVERIFY2(d.sameSize, qPrintable(QString("%1: %2x%3, the reference %4x%5")
                                            .arg(name)
                                            .arg(image.width())
                                            .arg(image.height())
                                            .arg(expected.width())
                                            .arg(expected.height())));
        // Saved ahead of the check, because QVERIFY2 leaves the function when it fails and its
        // message names this file.
        if (d.share > MaxDifferingShare) saveImage(d.marked, name + "-diff.png");
        QVERIFY2(d.share <= MaxDifferingShare,
                 qPrintable(QString("%1: %2% of the pixels differ from %3 (at most %4%); see %5")
                                .arg(name)
                                .arg(100.0 * d.share, 0, 'f', 2)
                                .arg(reference)
                                .arg(100.0 * MaxDifferingShare, 0, 'f', 2)
                                .arg(QDir(TREVIX_GALLERY_DIR).filePath(name + "-diff.png"))));
        // Printed for sheets that match too, so that a share creeping towards the limit can be
        // seen before it fails.
        qInfo("%s: %.3f%% of the pixels differ", qPrintable(name), 100.0 * d.share);
    }
    // Filled by keep() in the order in which the tests run, and read by overview().
    QList<QPair<QString, QImage>> sheets_;
};

void GalleryTest::adButt() {
    Panel p(mainWindow, QSize(470, 150));
    p.note(8, 4,
           "TAdButt: Small, Medium, Big, Grey; down (on) and up (off); radio pair LNAON/LNAOFF");
    // on is the caption of the button that is down, off that of the one that is up.
    const struct {
        TAdButtSize size;
        const char* on;
        const char* off;
    } rows[] = {{TAdButtSize::Small, "ON", "OFF"},
                {TAdButtSize::Medium, "Mute", "Mute"},
                {TAdButtSize::Big, "Avg. Spectrum", "Avg. Spectrum"},
                {TAdButtSize::Grey, "Unlocked", "Locked"}};
    int y = 22;
    for (const auto& row : rows) {
        // State 0 is the left column and down. The columns are 145 apart, which leaves 10 pixels
        // beside the widest button, Grey with 135.
        for (int state = 0; state < 2; ++state) {
            auto* b = p.add<TAdButt>(8 + state * 145, y);
            b->SetSize(row.size);
            b->SetDown(state == 0);
            b->SetCaption(state == 0 ? row.on : row.off);
        }
        y += 28;
    }
    // A radio group sets every other TAdButt of its parent up: the pair has a panel of its own,
    // as LNApanel on the main window.
    auto* pair = new QWidget(&p);
    // Just large enough for two Medium buttons of 63 x 22, the second one 28 lower: 28 + 22 = 50.
    pair->setGeometry(300, 22, 63, 50);
    // These are made while the panel is still hidden, so they appear together with it and need no
    // show() of their own.
    auto* high = new TAdButt(pair);
    auto* low = new TAdButt(pair);
    low->move(0, 28);
    for (TAdButt* b : {high, low}) {
        b->SetRadio(true);
        b->SetSize(TAdButtSize::Medium);
    }
    high->SetCaption("High");
    low->SetCaption("Low");
    // TAdButt starts down, so both are down until this click, which leaves low down and raises
    // high.
    low->Click();
    keep("adbutt", grabPanel(p));
}

void GalleryTest::modeButt() {
    Panel p(mainWindow, QSize(420, 100));
    p.note(8, 4, "TModeButt: every mode down (upper row) and up (lower row)");
    for (int m = 0; m < 7; ++m) {
        for (int state = 0; state < 2; ++state) {
            // Each button on its own panel, so that setting one down leaves the others.
            auto* holder = new QWidget(&p);
            // 51 x 26 is the size of a TModeButt, so the holder does not show around it. The 58 to
            // the next mode leave a gap of 7.
            holder->setGeometry(8 + m * 58, 22 + state * 34, 51, 26);
            auto* b = new TModeButt(holder);
            b->SetMode(TButtMode(m));
            b->SetDown(state == 0);
        }
    }
    keep("modebutt", grabPanel(p));
}

void GalleryTest::advanceBar() {
    Panel p(mainWindow, QSize(420, 120));
    p.note(8, 4, "TAdvanceBar: 0, 20, 50 of 100, 150 of 100 (full), Max 0; vertical 60 of 100");
    // One position for each bar, in the order of the note above. 150 is beyond Max and is drawn as
    // a full bar.
    const int positions[] = {0, 20, 50, 150, 20};
    for (int i = 0; i < 5; ++i) {
        // Three bars in a row: the fourth (i = 3) is back at x 8, one row down at y 48.
        auto* bar = p.add<TAdvanceBar>(8 + (i % 3) * 95, 24 + (i / 3) * 24);
        // Max is changed before the position is set, so the 20 of the last bar meets a Max of 0
        // and the bar stays empty.
        if (i == 4) bar->SetMax(0);
        bar->SetPosition(positions[i]);
        bar->SetBarColor(QColor(0, 255, 0));
    }
    auto* vertical = p.add<TAdvanceBar>(300, 24);
    // Turned on its side: the default is 80 x 15. Setting the orientation is not relied on to swap
    // the sides.
    vertical->resize(15, 80);
    vertical->SetOrientation(1);
    vertical->SetPosition(60);
    vertical->SetBarColor(QColor(255, 200, 0));
    vertical->SetBackColor(QColor(30, 30, 40));
    keep("advancebar", grabPanel(p));
}

void GalleryTest::multiSlider() {
    Panel p(spectrumWindow, QSize(900, 470));
    // The note is split over two labels, 12 pixels apart, and the first slider starts below both.
    p.note(30, 4,
           "TMultiSlider on the spectrum window: Contrast (centre thumb, range colours swapped),");
    p.note(
        30, 16,
        "PassBand (edges movable, no centre), Gain/Level (vertical, inverted), styles and labels");
    auto* contrast = p.add<TMultiSlider>(30, 36);
    contrast->SetHorizontal(true);
    contrast->SetTickMarks(tmNone);
    contrast->resize(361, 19);
    contrast->SetPosCenter(0.356);
    contrast->SetVisualMax(1);
    contrast->SetFrequency(0.1);
    contrast->SetColor(QColor(255, 255, 255));
    contrast->SetRangeColor(QColor(218, 232, 241));
    contrast->SetRangeColor2(QColor(71, 98, 131));
    contrast->SetVisualMinMaxColor(QColor(128, 128, 128));
    contrast->SetVisualMinMaxStyle(Qt::HorPattern);
    p.note(400, 38, "Contr.");

    auto* passband = p.add<TMultiSlider>(30, 70);
    passband->SetHorizontal(true);
    passband->SetTickMarks(tmNone);
    passband->SetSliderSize(13);
    passband->resize(835, 13);
    passband->SetShowCenter(false);
    passband->SetVisualMinMax(false);
    passband->SetMinFixed(false);
    passband->SetMaxFixed(false);
    passband->SetPosLeft(0.45);
    passband->SetPosRight(0.55);
    passband->SetColor(QColor(47, 51, 51));
    passband->SetRangeColor(silver);
    passband->SetRangeColor2(SystemColor::Highlight());
    passband->SetFrequency(0.2);

    for (int i = 0; i < 2; ++i) {
        // x is 4 and 44, the same as for the two notes below the sliders.
        auto* gain = p.add<TMultiSlider>(4 + i * 40, 100);
        gain->SetTickMarks(tmNone);
        gain->resize(19, 340);
        gain->SetInverted(true);
        gain->SetPosCenter(i == 0 ? 0.19789474 : 0.21263158);
        gain->SetVisualMax(1);
        gain->SetFrequency(0.1);
        gain->SetColor(QColor(255, 255, 255));
        gain->SetRangeColor(QColor(71, 98, 131));
        gain->SetRangeColor2(QColor(218, 232, 241));
        gain->SetVisualMinMaxColor(QColor(128, 128, 128));
        gain->SetVisualMinMaxStyle(Qt::HorPattern);
    }
    p.note(4, 444, "Gain");
    p.note(44, 444, "Base");

    // Styles: default look with ticks and labels, dither styles, no 3-D, a drag in progress.
    const char* notes[] = {"defaults + ShowLabels, ticks every 0.2",
                           "ds50 dither",
                           "ds25 dither",
                           "ds10 dither, top ticks",
                           "Ctl3D off, IntegerValues 0…10",
                           "upper thumb being dragged (sunken)"};
    // All six start from the same settings, and the lines with i change what the note of that
    // number describes. Notes, changes and loop count must stay in step.
    for (int i = 0; i < 6; ++i) {
        auto* s = p.add<TMultiSlider>(110, 100 + i * 56);
        s->SetHorizontal(true);
        s->resize(360, 19);
        s->SetMinFixed(false);
        s->SetMaxFixed(false);
        s->SetPosLeft(0.2);
        s->SetPosRight(0.8);
        s->SetPosCenter(0.45);
        s->SetVisualMin(0.3);
        s->SetVisualMax(0.6);
        if (i == 0) s->SetShowLabels(true);
        if (i == 1) s->SetVisualDitherStyle(ds50);
        if (i == 2) s->SetVisualDitherStyle(ds25);
        if (i == 3) {
            s->SetVisualDitherStyle(ds10);
            s->SetTickMarks(tmBoth);
        }
        if (i == 4) {
            s->SetCtl3D(false);
            s->SetIntegerValues(true);
            // The range is widened first and the right edge moves before the left, so the left
            // edge at 2 does not stand above a right edge still at 0.8.
            s->SetPosMax(10);
            s->SetPosRight(8);
            s->SetPosLeft(2);
            s->SetPosCenter(4.5);
            s->SetFrequency(1);
            s->SetShowSliderLabels(true);
        }
        if (i == 5) {
            // The panel has to be on the screen before the slider can take a real press. What is
            // added afterwards relies on the show() in add().
            showAndExpose(p);
            // 0.8 is the position of the right edge set above, so the press lands on the upper
            // thumb. It is not released until the sheet has been grabbed, as the thumb is drawn
            // sunken only during the drag.
            QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->GetWindowCoord(0.8), 9));
        }
        p.note(490, 100 + i * 56, notes[i]);
    }
    auto* vertical = p.add<TMultiSlider>(700, 100);
    vertical->resize(19, 300);
    vertical->SetShowLabels(true);
    vertical->SetPosCenter(0.5);
    p.note(690, 410, "vertical");
    keep("multislider", grabPanel(p));
    // Also reached when a check in keep() has failed, so the button pressed for the drag does not
    // stay down for the tests that follow.
    QTest::mouseRelease(&p, Qt::LeftButton);
}

void GalleryTest::wFall() {
    Panel p(spectrumWindow, QSize(620, 200));
    p.note(8, 4, "TWFall: no picture (BackColor), one to one (smaller picture), stretched");
    auto* empty = p.add<TWFall>(8, 22);
    empty->resize(190, 160);
    empty->SetBackColor(QColor(71, 98, 131));
    // Fill() is given a pointer, and static storage keeps the picture alive longer than the
    // controls on the panel. At 150 x 120 it is smaller than the 190 x 160 of the controls, so one
    // to one and stretched look different.
    static QImage plot = ControlPicture("SFUMATO").scaled(150, 120);
    {
        // The block ends the painter before the picture is handed to the controls.
        QPainter painter(&plot);
        painter.setPen(QColor(255, 255, 255));
        // Starts at 1 because each step draws the piece from x - 1 to x.
        for (int x = 1; x < 150; ++x) {
            // Both ends are lifted by 50 when x is from 72 to 78, so the peak is a piece of its
            // own above the trace, without lines leading up to it.
            const int y0 = 80 + int(10 * std::sin((x - 1) * 0.3)) - (std::abs(x - 75) < 4 ? 50 : 0);
            const int y1 = 80 + int(10 * std::sin(x * 0.3)) - (std::abs(x - 75) < 4 ? 50 : 0);
            painter.drawLine(x - 1, y0, x, y1);
        }
        painter.setPen(QColor(255, 255, 0));
        painter.drawLine(75, 0, 75, 119);
    }
    auto* oneToOne = p.add<TWFall>(210, 22);
    oneToOne->resize(190, 160);
    oneToOne->SetBackColor(QColor(71, 98, 131));
    oneToOne->SetStretch(false);
    oneToOne->Fill(&plot);
    auto* stretched = p.add<TWFall>(412, 22);
    stretched->resize(190, 160);
    stretched->Fill(&plot);
    // One to one, TWFall paints the picture only: the rest of the control is left as the
    // backing store holds it, which differs from run to run. Not compared.
    const QRect control = oneToOne->geometry();
    // The two areas form an L around the picture: 40 x 160 to its right from x 360, and 150 x 40
    // below it from y 142. They do not overlap, and they follow the sizes above when those change.
    keep("wfall", grabPanel(p),
         {QRect(control.x() + plot.width(), control.y(), control.width() - plot.width(),
                control.height()),
          QRect(control.x(), control.y() + plot.height(), plot.width(),
                control.height() - plot.height())});
}

void GalleryTest::digitsAndGauges() {
    Panel p(mainWindow, QSize(560, 150));
    p.note(8, 4, "TSevenSegDisp: 145,950,000 Hz with D9 blank and D4 selected (lime); Tgradgauge");
    // D9 … D0 for 145950000: D9 hidden, D8 … D3 large, D2 … D0 small.
    const int digits[10] = {0, 1, 4, 5, 9, 5, 0, 0, 0, 0};
    int x = 8;
    for (int i = 0; i < 10; ++i) {
        // i from 0 to 6 is D9 to D3.
        const bool large = i <= 6;
        // The small digits start 8 lower, so that they end at 58 and the large ones at 60, nearly
        // on one line.
        auto* d = p.add<TSevenSegDisp>(x, large ? 22 : 30);
        d->resize(large ? 22 : 16, large ? 38 : 28);
        d->SetValue(digits[i]);
        if (i == 5) d->SetColor(QColor(0, 255, 0));
        // add() has already shown the digit, so the blank one is hidden again here. It still takes
        // up its 24 pixels, and the others keep their places.
        d->setVisible(i != 0);
        x += large ? 24 : 18;
        // After D6 and after D3, which splits the number as 145,950,000.
        if (i == 3 || i == 6) {
            auto* comma = p.add<TDRLabel>(x - 2, 40);
            comma->resize(8, 22);
            QFont f("DejaVu Sans");
            f.setPixelSize(20);
            f.setBold(true);
            comma->setFont(f);
            comma->SetCaption(",");
            comma->SetFontColor(QColor(218, 232, 241));
            x += 6;
        }
    }
    auto* hz = p.add<TDRLabel>(x + 4, 36);
    hz->resize(30, 20);
    QFont f("DejaVu Sans");
    f.setPixelSize(16);
    f.setBold(true);
    hz->setFont(f);
    hz->SetCaption("Hz");
    hz->SetFontColor(QColor(218, 232, 241));

    // Covers a part, nearly a third on another scale, a full gauge and an empty one.
    const struct {
        const char* caption;
        int max;
        int progress;
    } gauges[] = {{"Volume", 100, 30},
                  {"Level", 1000, 310},
                  {"Bandwidth =  22.9 Hz", 1000, 1000},
                  {"Level", 100, 0}};
    // Two columns 200 apart and two rows 28 apart: i = 2 is at (8, 108).
    for (int i = 0; i < 4; ++i) {
        auto* g = p.add<Tgradgauge>(8 + (i % 2) * 200, 80 + (i / 2) * 28);
        g->resize(180, 18);
        // Max goes first, since the progress is counted on its scale: 310 of 1000 is 31 percent.
        g->SetMaxValue(gauges[i].max);
        g->SetProgress(gauges[i].progress);
        g->SetCaption(gauges[i].caption);
    }
    keep("digits-gauges", grabPanel(p));
}

void GalleryTest::buttonsAndLabels() {
    Panel p(spectrumWindow, QSize(560, 170));
    p.note(8, 4,
           "TAdBeverButton: Start, Stop, AGC Fast chosen and pressed, Medium; "
           "TFreeButton: SP/WF, recording");
    auto* start = p.add<TAdBeverButton>(8, 22);
    start->SetCaption("Start");
    auto* stop = p.add<TAdBeverButton>(90, 22);
    stop->SetCaption("Stop");
    stop->SetColor(WinColor(659047));
    auto* fast = p.add<TAdBeverButton>(172, 22);
    fast->SetCaption("Fast");
    fast->SetDown(true);
    auto* medium = p.add<TAdBeverButton>(254, 22);
    medium->SetCaption("Medium");
    medium->SetColor(WinColor(0x5E4633));

    auto* sp = p.add<TFreeButton>(8, 60);
    sp->SetCaption("SP");
    sp->SetDown(true);
    sp->SetDrawColor(QColor(255, 255, 0));
    auto* wf = p.add<TFreeButton>(58, 60);
    wf->SetCaption("WF");
    wf->SetDrawColor(silver);
    // One entry for each state of a recording button. The draw colours are plain numbers that pass
    // through WinColor, while the font colours are ready QColor values.
    const struct {
        const char* caption;
        uint32_t draw;
        QColor font;
        int size;
        bool down;
    } rec[] = {{"I/Q", 15788001, QColor(0, 0, 0), 8, false},      // off
               {"MP3", 255, QColor(255, 255, 255), 8, true},      // recording
               {" Pause", 65535, QColor(0, 0, 0), 8, false},      // its pause button
               {"I/Q", 8421504, QColor(255, 255, 255), 8, true},  // paused
               {" Resume", 255, QColor(255, 255, 255), 7, false}};
    for (int i = 0; i < 5; ++i) {
        auto* b = p.add<TFreeButton>(120 + i * 54, 60);
        b->SetCaption(rec[i].caption);
        b->SetDrawColor(WinColor(rec[i].draw));
        b->SetFontColor(rec[i].font);
        // The last entry, the longest caption, gets size 7 instead of 8.
        b->SetFontSize(rec[i].size);
        b->SetDown(rec[i].down);
    }
    // OK keeps the default colours and size, as a plain button to compare the others with.
    auto* ok = p.add<TFreeButton>(400, 60);
    ok->SetCaption("OK");
    auto* cancel = p.add<TFreeButton>(452, 60);
    cancel->SetCaption("Cancel");
    cancel->SetFontColor(QColor(128, 128, 128));

    p.note(8, 92, "TDRLabel zoom selectors (zoom 4 selected):");
    // The single digits are padded with a space, so that each caption has two characters.
    const char* zooms[] = {" 1", " 2", " 4", " 8", "16"};
    for (int i = 0; i < 5; ++i) {
        auto* z = p.add<TDRLabel>(8 + i * 20, 112);
        // The last label is wider because 16 fills both characters; it has no neighbour to run
        // into.
        z->resize(i == 4 ? 20 : 15, 19);
        QFont f("DejaVu Sans");
        f.setPixelSize(14);
        f.setBold(true);
        z->setFont(f);
        z->SetCaption(zooms[i]);
        // Index 2 is zoom 4, the one the note calls selected.
        z->SetFontColor(i == 2 ? QColor(255, 255, 255) : QColor(128, 128, 128));
    }
    keep("buttons-labels", grabPanel(p));
}

void GalleryTest::slidersRulerAndMeter() {
    Panel p(spectrumWindow, QSize(920, 260));
    p.note(8, 4,
           "THScale 144284 … 144476 kHz (zoom 1) and 144374 … 144386 kHz (zoom 16, "
           "white: mouse over it); TNakedSlider; TSMeter at 0, 56 and beyond 100");
    auto* wide = p.add<THScale>(22, 22);
    // 192 kHz wide around 144380. At zoom 16 the range is 192 / 16 = 12 kHz around the same
    // centre, which gives 144374 to 144386 below.
    wide->SetRange(144284.0, 144476.0);
    auto* zoomed = p.add<THScale>(22, 54);
    zoomed->SetRange(144374.0, 144386.0);
    zoomed->SetColor(QColor(255, 255, 255));

    auto* speed = p.add<TNakedSlider>(8, 100);
    speed->SetMax(100);
    speed->SetPosition(5);
    speed->SetFrequency(2);
    speed->SetStepPage(10);
    p.note(36, 116, "Speed");
    auto* phase = p.add<TNakedSlider>(8, 140);
    phase->resize(240, 15);
    // A range with a negative end: 12 lies (12 + 120) / 240 = 55 percent of the way along, a
    // little right of the middle.
    phase->SetMin(-120);
    phase->SetMax(120);
    phase->SetPosition(12);
    phase->SetFrequency(10);
    p.note(8, 158, "Phase Raw -120 … 120 at 12");
    auto* amplitude = p.add<TNakedSlider>(270, 90);
    amplitude->SetOrientation(trVertical);
    amplitude->resize(15, 100);
    amplitude->SetMax(100);
    amplitude->SetPosition(50);
    amplitude->SetFrequency(10);
    p.note(260, 194, "Amplitude");

    // 140 is past the end of the scale and shows how the meter draws a value beyond it.
    const int positions[] = {0, 56, 140};
    for (int i = 0; i < 3; ++i) {
        auto* m = p.add<TSMeter>(320 + i * 200, 100);
        m->SetPosition(positions[i]);
    }
    keep("sliders-ruler-meter", grabPanel(p));
}

void GalleryTest::pictures() {
    const QStringList names = {"BUTTON39ON",  "BUTTON39OFF",  "BUTTON63ON", "BUTTON63OFF",
                               "BUTTON118ON", "BUTTON118OFF", "GREYKEYOFF"};
    // Painted straight into an image, without a panel or any control, so that the pictures are
    // seen as they are stored.
    QImage sheet(700, 260, QImage::Format_RGB32);
    sheet.fill(QColor(64, 64, 64));
    QPainter painter(&sheet);
    QFont f("DejaVu Sans");
    f.setPixelSize(10);
    painter.setFont(f);
    painter.setPen(silver);
    int x = 8, y = 8;
    for (const QString& n : names) {
        painter.drawImage(x, y + 12, ControlPicture(n));
        painter.drawText(x, y + 9, n);
        // Moves on by the wider of picture and name, so that a long name over a narrow button does
        // not run into the next one.
        x += std::max(ControlPicture(n).width(), painter.fontMetrics().horizontalAdvance(n)) + 14;
        // A picture drawn at x 560 still fits: the widest has 135 pixels and ends at 695 of 700.
        if (x > 560) {
            x = 8;
            y += 44;
        }
    }
    x = 8;
    y = 100;
    for (const char* mode : {"AM", "ECSS", "FM", "LSB", "USB", "CW", "DRM"}) {
        painter.drawImage(x, y + 12, ControlPicture(QString(mode) + "ON"));
        painter.drawImage(x, y + 44, ControlPicture(QString(mode) + "OFF"));
        painter.drawText(x, y + 9, mode);
        // The seventh mode starts at 8 + 6 * 64 = 392 and ends at 443, left of the gradients at
        // 470.
        x += 64;
    }
    painter.drawImage(470, 120, ControlPicture("SFUMATO"));
    painter.drawImage(590, 120, ControlPicture("SFUMATOCHIARO"));
    painter.drawText(470, 116, "SFUMATO");
    painter.drawText(590, 116, "SFUMATOCHIARO");
    // Painting has to be finished before keep() saves the image and stores a copy of it.
    painter.end();
    keep("pictures", sheet);
}

void GalleryTest::overview() {
    // Fails when this slot is run alone, as no other test has then added a sheet.
    QVERIFY(!sheets_.isEmpty());
    int width = 0, height = 0;
    for (const auto& s : sheets_) {
        width = std::max(width, s.second.width());
        // 18 pixels above the height of each sheet make room for its title; y below must advance
        // by the same amount.
        height += s.second.height() + 18;
    }
    // 8 pixels of margin on the left and the right of the widest sheet. Narrower ones are aligned
    // to the left.
    QImage all(width + 16, height + 8, QImage::Format_RGB32);
    all.fill(QColor(16, 16, 16));
    QPainter painter(&all);
    QFont f("DejaVu Sans");
    f.setPixelSize(12);
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(QColor(255, 255, 255));
    int y = 4;
    for (const auto& s : sheets_) {
        // The title's baseline is 4 pixels above its sheet, which starts at y + 16.
        painter.drawText(8, y + 12, s.first + ".png");
        painter.drawImage(8, y + 16, s.second);
        y += s.second.height() + 18;
    }
    painter.end();
    // This picture is only written for viewing; the sheets in it have been compared one by one in
    // keep().
    QVERIFY(saveImage(all, "controls-gallery.png"));
}

TREVIX_QT_TEST_MAIN(GalleryTest, QApplication)
#include "GalleryTest.moc"
