// TMultiSlider: geometry, drags (thumb limits, range against the ends), keyboard steps with Ctrl
// and Shift, SetDProperty storing as given, IntegerValues reads, presses outside the thumbs,
// painting (range colours, dither, ticks) and auto-size.
#include <QFontMetrics>

#include "QtTestMain.h"
#include "TestHelpers.h"
#include "controls/MultiSlider.h"

namespace {

const QColor panel(31, 41, 57);
const QColor tickColour(192, 192, 192);

// A parent with the spectrum window's colours and one slider of SliderSize 19 whose track is
// 192 pixels long (margin 14), so one pixel step is 1/192.
struct SliderRig {
    // The parent owns the slider as a Qt child and deletes it with itself, so the raw pointer
    // below needs no delete and must not outlive the rig.
    QWidget parent;
    TMultiSlider* slider;
    explicit SliderRig(bool horizontal = true, bool inverted = false, int length = 220) {
        QPalette pal = parent.palette();
        // The painting tests compare pixels with these two colours: panel where the slider leaves
        // its background open, tickColour where a tick is drawn.
        pal.setColor(QPalette::Window, panel);
        pal.setColor(QPalette::WindowText, tickColour);
        parent.setPalette(pal);
        parent.resize(300, 300);
        slider = new TMultiSlider(&parent);
        // Must be off before setGeometry: with auto-size on, the slider replaces its thickness
        // with one computed from SliderSize, ticks and labels.
        slider->SetAutoSize(false);
        slider->SetTickMarks(tmNone);
        slider->SetHorizontal(horizontal);
        slider->SetInverted(inverted);
        // A fixed thumb cannot be grabbed, so both ends are freed here for the drag tests.
        // fixedThumbsCannotBeGrabbed turns the flags back on for itself.
        slider->SetMinFixed(false);
        slider->SetMaxFixed(false);
        // The 19 goes across the track and length along it. With the default 220 and a margin of
        // 14 at both ends, 220 - 28 leaves the 192 pixel track.
        slider->setGeometry(5, 5, horizontal ? length : 19, horizontal ? 19 : length);
    }
    void set(double left, double right, double centre) {
        slider->SetPosLeft(left);
        slider->SetPosRight(right);
        slider->SetPosCenter(centre);
    }
    // A point at a pixel along the track, in the middle across it.
    QPoint at(int along) const {
        // 9 is the middle row or column of a 19 pixel thickness. A test that makes the slider
        // thicker cannot rely on this point being centred.
        return slider->Horizontal() ? QPoint(along, 9) : QPoint(9, along);
    }
    // Goes through the slider's own mapping, so a press lands on the thumb holding this value in
    // either direction and orientation.
    QPoint atValue(double v) const { return at(slider->GetWindowCoord(v)); }
};

// An absolute tolerance, because sums such as 0.3 + 10 / 192 carry rounding errors. QCOMPARE on
// doubles is relative and so of no use for results close to 0.
bool near(double a, double b) { return std::fabs(a - b) < 1e-12; }

}  // namespace

// QtTest runs each private slot as a test and pairs it by name with the slot ending in _data,
// which fills its table; rename both together. A test body builds its own slider for every row, so
// no slider state passes from one row or test to the next.
class MultiSliderTest : public QObject {
    Q_OBJECT
  private slots:
    void geometry_data();
    void geometry();
    void sliderPosInvertsWindowCoord();
    void thumbDragsKeepTheOrder_data();
    void thumbDragsKeepTheOrder();
    void rangeDragKeepsItsWidthAgainstTheEnds();
    void keyboardSteps_data();
    void keyboardSteps();
    void setDPropertyStoresAsGiven_data();
    void setDPropertyStoresAsGiven();
    void integerValuesReads_data();
    void integerValuesReads();
    void formatString();
    void pressOutsideTheThumbsStartsNoDrag();
    void fixedThumbsCannotBeGrabbed();
    void pressDuringADragIsIgnored();
    void rangeColoursFollowTheTrack_data();
    void rangeColoursFollowTheTrack();
    void markedSubRangeDither_data();
    void markedSubRangeDither();
    void tickMarks();
    void autoSize_data();
    void autoSize();
};

// ---------------------------------------------------------------------------------------------

void MultiSliderTest::geometry_data() {
    // Column types must match the QFETCH types and the streamed values exactly, so a double column
    // needs 0.0 and not 0. QTEST later looks up its expected value by column name.
    QTest::addColumn<int>("sliderSize");
    QTest::addColumn<int>("minHeight");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("trackLength");
    QTest::addColumn<int>("coord");
    // The coordinate is margin + fraction of the range * track length: 14 + 0.5 * 192 = 110.
    QTest::newRow("19 px, middle") << 19 << 0 << 220 << false << 0.5 << 14 << 192 << 110;
    QTest::newRow("19 px, lower end") << 19 << 0 << 220 << false << 0.0 << 14 << 192 << 14;
    QTest::newRow("19 px, upper end") << 19 << 0 << 220 << false << 1.0 << 14 << 192 << 206;
    // Inverted, the fraction counts from the other end: 14 + (1 - 0.25) * 192 = 158.
    QTest::newRow("19 px, inverted") << 19 << 0 << 220 << true << 0.25 << 14 << 192 << 158;
    // This row needs rounding to the nearest pixel: 9 + 0.45 * 817 = 376.65, which gives 377.
    QTest::newRow("passband 13 px") << 13 << 0 << 835 << false << 0.45 << 9 << 817 << 377;
    // An even size is reduced to the odd one below, so the margin is that of size 19 and the track
    // is 200 - 2 * 14 = 172.
    QTest::newRow("even size 20 -> 19") << 20 << 0 << 200 << false << 0.0 << 14 << 172 << 14;
    // The minimum height wins over the smaller SliderSize 10 and is itself made odd. With margin 7
    // the track is 200 - 14 = 186 and its upper end lies at 7 + 186 = 193.
    QTest::newRow("min height 16 -> 15") << 10 << 16 << 200 << false << 1.0 << 7 << 186 << 193;
    // Values outside the range are not clamped. The exact position is 14 - 96 = -82; the -81
    // expected here is what adding a half to -96 and truncating toward zero gives, so rounding
    // left of the track start differs from rounding on it.
    QTest::newRow("outside the range") << 19 << 0 << 220 << false << -0.5 << 14 << 192 << -81;
}

void MultiSliderTest::geometry() {
    QFETCH(int, sliderSize);
    QFETCH(int, minHeight);
    QFETCH(int, length);
    QFETCH(bool, inverted);
    QFETCH(double, value);
    SliderRig rig(true, inverted, length);
    rig.slider->SetSliderSize(sliderSize);
    rig.slider->SetSliderMinHeight(minHeight);
    QTEST(rig.slider->TrackMargin(), "margin");
    QTEST(rig.slider->TrackLength(), "trackLength");
    QTEST(rig.slider->GetWindowCoord(value), "coord");
}

void MultiSliderTest::sliderPosInvertsWindowCoord() {
    for (bool inverted : {false, true}) {
        SliderRig rig(true, inverted);
        // A range that does not start at 0 shows whether PosMin enters both conversions. It spans
        // 8 over 192 pixels, so one pixel is 1/24: pixel 110 is value 1.0 in both directions.
        rig.slider->SetPosMin(-3.0);
        rig.slider->SetPosMax(5.0);
        // Both end pixels are included, 14 to 206. Each must survive the trip to a value and back
        // unchanged, or a thumb could shift by a pixel without being moved.
        for (int p = rig.slider->TrackMargin(); p <= rig.slider->TrackMargin() + 192; ++p) {
            QCOMPARE(rig.slider->GetWindowCoord(rig.slider->GetSliderPos(p)), p);
        }
    }
    // A zero-width range or a track without length maps everything to the track start.
    SliderRig flat;
    // PosMin is 0 by default, so this makes the range empty, and the mapping has to avoid dividing
    // by its width.
    flat.slider->SetPosMax(0.0);
    QCOMPARE(flat.slider->GetWindowCoord(0.7), 14);
    // 20 pixels minus two margins of 14 gives -8, so the track length is negative and not just
    // zero. GetSliderPos must not divide by it.
    flat.slider->resize(20, 19);
    QVERIFY(flat.slider->TrackLength() <= 0);
    QCOMPARE(flat.slider->GetSliderPos(50), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Drags: start at PosLeft 0.3, PosRight 0.7, PosCenter 0.5.

void MultiSliderTest::thumbDragsKeepTheOrder_data() {
    // All target pixels lie past a limit, so the expected values are the limits themselves and
    // need no allowance for pixel rounding.
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<double>("grab");  // value of the thumb pressed
    QTest::addColumn<int>("toPixel");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("centre");
    // Pixel 20 is value (20 - 14) / 192 = 0.03, below PosLeft. The thumb stops at 0.3, and as the
    // centre at 0.5 would then lie above the range, it is taken down to 0.3 too.
    QTest::newRow("upper thumb below the lower stops there, centre pushed")
        << false << 0.7 << 20 << 0.3 << 0.3 << 0.3;
    QTest::newRow("lower thumb above the upper stops there, centre pushed")
        << false << 0.3 << 200 << 0.7 << 0.7 << 0.7;
    // Pixel 0 lies left of the track and would be -14 / 192 = -0.07. The centre stays at 0.5, as
    // the range still contains it.
    QTest::newRow("lower thumb past PosMin stops at PosMin")
        << false << 0.3 << 0 << 0.0 << 0.7 << 0.5;
    QTest::newRow("upper thumb past PosMax stops at PosMax")
        << false << 0.7 << 300 << 0.3 << 1.0 << 0.5;
    // Pixel 210 would be 196 / 192 = 1.02. The centre is held at PosRight, and dragging it never
    // moves the edges.
    QTest::newRow("centre thumb stays inside the range")
        << false << 0.5 << 210 << 0.3 << 0.7 << 0.7;
    QTest::newRow("centre thumb stays inside the range, low")
        << false << 0.5 << 0 << 0.3 << 0.7 << 0.3;
    // Inverted, 0.7 sits at pixel 72 and 0.3 at 148. Pixel 200 is then value 1 - 186 / 192 = 0.03,
    // so moving right lowers the upper thumb until it meets the lower one.
    QTest::newRow("inverted: upper thumb (first) dragged right stops at the lower")
        << true << 0.7 << 200 << 0.3 << 0.3 << 0.3;
    QTest::newRow("inverted: lower thumb (second) dragged left stops at the upper")
        << true << 0.3 << 20 << 0.7 << 0.7 << 0.7;
}

void MultiSliderTest::thumbDragsKeepTheOrder() {
    QFETCH(bool, inverted);
    QFETCH(double, grab);
    QFETCH(int, toPixel);
    SliderRig rig(true, inverted);
    rig.set(0.3, 0.7, 0.5);
    int changes = 0, presses = 0, releases = 0;
    rig.slider->OnChange = [&](QObject*) { ++changes; };
    rig.slider->OnMousePressed = [&](QObject*) { ++presses; };
    rig.slider->OnMouseReleased = [&](QObject*) { ++releases; };
    // The slider must be shown before the mouse events are sent. The callbacks are set after
    // rig.set, so the counters see only what the drag causes.
    QVERIFY(showAndExpose(*rig.slider));
    QTest::mousePress(rig.slider, Qt::LeftButton, {}, rig.atValue(grab));
    QVERIFY(rig.slider->ThumbDragging());
    QTest::mouseMove(rig.slider, rig.at(toPixel));
    QTest::mouseRelease(rig.slider, Qt::LeftButton, {}, rig.at(toPixel));
    QVERIFY(!rig.slider->ThumbDragging());
    QTEST(rig.slider->PosLeft(), "left");
    QTEST(rig.slider->PosRight(), "right");
    QTEST(rig.slider->PosCenter(), "centre");
    // One move gives one change. The release at the same pixel must not report another.
    QCOMPARE(changes, 1);
    QCOMPARE(presses, 1);
    QCOMPARE(releases, 1);
}

void MultiSliderTest::rangeDragKeepsItsWidthAgainstTheEnds() {
    SliderRig rig;
    // The centre value 0.4 is at pixel 91, so a visible centre thumb would lie under the press at
    // 90 and compete with the range for the drag.
    rig.slider->SetShowCenter(false);
    rig.set(0.3, 0.5, 0.4);
    QVERIFY(showAndExpose(*rig.slider));
    const int grab = 90;  // between the thumbs at 72 and 110
    QTest::mousePress(rig.slider, Qt::LeftButton, {}, rig.at(grab));
    QCOMPARE(rig.slider->DragTarget(), int(TMultiSlider::dtRange));

    // The range moves with the pointer: 10 pixels right moves it by 10 pixel steps.
    QTest::mouseMove(rig.slider, rig.at(grab + 10));
    // The press and the move are whole pixels while 0.3 falls at 71.6, so up to one pixel step of
    // difference is accepted for the position. The width has no such allowance.
    QVERIFY(std::fabs(rig.slider->PosLeft() - (0.3 + 10.0 / 192)) <= 1.0 / 192);
    QVERIFY(near(rig.slider->PosRight() - rig.slider->PosLeft(), 0.2));

    // Against PosMax: pushed back to end there, width kept, centre offset kept.
    QTest::mouseMove(rig.slider, rig.at(grab + 500));
    QCOMPARE(rig.slider->PosRight(), 1.0);
    QVERIFY(near(rig.slider->PosLeft(), 0.8));
    QVERIFY(near(rig.slider->PosCenter() - rig.slider->PosLeft(), 0.1));

    // Against PosMin.
    QTest::mouseMove(rig.slider, rig.at(grab - 500));
    QCOMPARE(rig.slider->PosLeft(), 0.0);
    QVERIFY(near(rig.slider->PosRight(), 0.2));
    QTest::mouseRelease(rig.slider, Qt::LeftButton, {}, rig.at(grab - 500));
}

// ---------------------------------------------------------------------------------------------
// Keyboard: one step is 1/192.

void MultiSliderTest::keyboardSteps_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<double>>("start");  // left, right, centre
    QTest::addColumn<QList<double>>("expect");
    QTest::addColumn<bool>("consumed");
    const double e = 1.0 / 192;
    // On the pixel grid the edges are whole steps, 0.25 = 48/192 and 0.5 = 96/192, but the centre
    // is not: 0.3 = 57.6/192. That makes it visible whether a key moves the centre with the range
    // or snaps it to the grid.
    const QList<double> s{0.25, 0.5, 0.3};
    const double off = 0.3 - 0.25;
    const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    // The edges go to steps 49 and 97, and the centre keeps its distance of 0.05 from the lower
    // edge instead of snapping to a step.
    QTest::newRow("Right moves both edges") << true << false << int(Qt::Key_Right) << 0 << s
                                            << QList<double>{49 * e, 97 * e, 49 * e + off} << true;
    QTest::newRow("Left moves both edges") << true << false << int(Qt::Key_Left) << 0 << s
                                           << QList<double>{47 * e, 95 * e, 47 * e + off} << true;
    QTest::newRow("Shift+Right moves only the upper edge")
        << true << false << int(Qt::Key_Right) << shift << s << QList<double>{0.25, 97 * e, 0.3}
        << true;
    QTest::newRow("Shift+Left moves only the upper edge")
        << true << false << int(Qt::Key_Left) << shift << s << QList<double>{0.25, 95 * e, 0.3}
        << true;
    // The centre first goes to its nearest pixel and then takes the step: 57.6 becomes 58 and then
    // 59. From the same start Ctrl+Left gives 57.
    QTest::newRow("Ctrl+Right moves only the centre")
        << true << false << int(Qt::Key_Right) << ctrl << s << QList<double>{0.25, 0.5, 59 * e}
        << true;
    QTest::newRow("Ctrl+Left moves only the centre")
        << true << false << int(Qt::Key_Left) << ctrl << s << QList<double>{0.25, 0.5, 57 * e}
        << true;
    // The centre leaves the range here, 97/192 against a PosRight of 96/192. A drag of the centre
    // thumb stops at PosRight instead.
    QTest::newRow("Ctrl+Right is not limited to the range")
        << true << false << int(Qt::Key_Right) << ctrl << QList<double>{0.25, 0.5, 0.5}
        << QList<double>{0.25, 0.5, 97 * e} << true;
    // The upper edge has no room, so the lower edge must not move either: the range would become
    // narrower. The key still counts as consumed.
    QTest::newRow("Right at PosMax changes nothing")
        << true << false << int(Qt::Key_Right) << 0 << QList<double>{0.5, 1.0, 0.6}
        << QList<double>{0.5, 1.0, 0.6} << true;
    QTest::newRow("Left at PosMin changes nothing")
        << true << false << int(Qt::Key_Left) << 0 << QList<double>{0.0, 0.5, 0.1}
        << QList<double>{0.0, 0.5, 0.1} << true;
    QTest::newRow("Shift+Left never takes the upper edge below the lower")
        << true << false << int(Qt::Key_Left) << shift << QList<double>{0.5, 0.5, 0.5}
        << QList<double>{0.5, 0.5, 0.5} << true;
    // Keys follow the screen and not the value: the arrow pointing toward the higher values
    // increases them, and inverted these lie on the left.
    QTest::newRow("inverted: Left increases")
        << true << true << int(Qt::Key_Left) << 0 << s
        << QList<double>{49 * e, 97 * e, 49 * e + off} << true;
    // A vertical slider that is not inverted has its lowest value at the top, so Down raises the
    // values.
    QTest::newRow("vertical: Down increases")
        << false << false << int(Qt::Key_Down) << 0 << s
        << QList<double>{49 * e, 97 * e, 49 * e + off} << true;
    QTest::newRow("vertical inverted: Up increases")
        << false << true << int(Qt::Key_Up) << 0 << s << QList<double>{49 * e, 97 * e, 49 * e + off}
        << true;
    // Arrows across the slider must stay unconsumed, so that the parent or another handler can
    // still use them.
    QTest::newRow("Up is not a key of a horizontal slider")
        << true << false << int(Qt::Key_Up) << 0 << s << s << false;
    QTest::newRow("letters are ignored") << true << false << int(Qt::Key_A) << 0 << s << s << false;
}

void MultiSliderTest::keyboardSteps() {
    QFETCH(bool, horizontal);
    QFETCH(bool, inverted);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<double>, start);
    QFETCH(QList<double>, expect);
    QFETCH(bool, consumed);
    SliderRig rig(horizontal, inverted);
    rig.set(start[0], start[1], start[2]);
    int changes = 0;
    rig.slider->OnChange = [&](QObject*) { ++changes; };
    QVERIFY(showAndExpose(*rig.slider));
    rig.slider->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // A new QKeyEvent starts out accepted. Clearing the flag first means that finding it set at
    // the end proves a handler accepted the key.
    press.ignore();
    QCoreApplication::sendEvent(rig.slider, &press);
    QVERIFY(near(rig.slider->PosLeft(), expect[0]));
    QVERIFY(near(rig.slider->PosRight(), expect[1]));
    QVERIFY2(near(rig.slider->PosCenter(), expect[2]),
             qPrintable(QString("centre %1, expected %2")
                            .arg(rig.slider->PosCenter(), 0, 'g', 17)
                            .arg(expect[2], 0, 'g', 17)));
    QCOMPARE(press.isAccepted(), consumed);
    // A consumed key fires OnChange once even when the slider is at its limit and no value
    // changed; an unconsumed key does not fire it.
    QCOMPARE(changes, consumed ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------

void MultiSliderTest::setDPropertyStoresAsGiven_data() {
    // The index selects the property in SetDProperty and GetDProperty. Values are kept without
    // clamping or ordering against PosMin, PosMax or each other, unlike the results of a drag.
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("read");
    QTest::newRow("PosLeft below PosMin") << 2 << -5.0 << -5.0;
    QTest::newRow("PosRight above PosMax") << 3 << 7.5 << 7.5;
    QTest::newRow("PosCenter far outside") << 12 << 1e300 << 1e300;
    QTest::newRow("PosMin above PosMax") << 0 << 3.0 << 3.0;
    QTest::newRow("VisualMax") << 5 << 2.0 << 2.0;
    QTest::newRow("Frequency") << 22 << 0.05 << 0.05;
    // An index that is not a double property ignores the write and reads as 0.0, so a caller
    // cannot tell it from a stored zero.
    QTest::newRow("a bool index is no double") << 7 << 3.0 << 0.0;
    QTest::newRow("an unknown index") << 99 << 1.0 << 0.0;
}

void MultiSliderTest::setDPropertyStoresAsGiven() {
    QFETCH(int, index);
    QFETCH(double, value);
    SliderRig rig;
    int changes = 0;
    rig.slider->OnChange = [&](QObject*) { ++changes; };
    rig.slider->SetDProperty(index, value);
    QTEST(rig.slider->GetDProperty(index), "read");
    // Writing a property from code is silent; OnChange is left to changes made by mouse and
    // keyboard.
    QCOMPARE(changes, 0);
    QVERIFY(rig.slider->Horizontal());  // a bool index written as a double changed nothing
    renderOver(*rig.slider);            // painting any stored value is safe
}

void MultiSliderTest::integerValuesReads_data() {
    // With IntegerValues on, PosLeft reads rounded down, PosRight rounded up and PosCenter to the
    // nearest with halves up. The range read back therefore always covers the stored one: 2.7 to
    // 2.2 above gives 2 and 3 as the outer integers.
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("read");
    QTest::newRow("PosLeft 2.7 reads 2") << 2 << 2.7 << 2.0;
    QTest::newRow("PosLeft 2.0 reads 2") << 2 << 2.0 << 2.0;
    QTest::newRow("PosRight 2.2 reads 3") << 3 << 2.2 << 3.0;
    QTest::newRow("PosRight 3.0 reads 3") << 3 << 3.0 << 3.0;
    QTest::newRow("PosCenter 2.5 reads 3") << 12 << 2.5 << 3.0;
    QTest::newRow("PosCenter 2.49 reads 2") << 12 << 2.49 << 2.0;
    QTest::newRow("PosMin is not rounded") << 0 << 2.7 << 2.7;
    QTest::newRow("PosMax is not rounded") << 1 << 9.3 << 9.3;
}

void MultiSliderTest::integerValuesReads() {
    QFETCH(int, index);
    QFETCH(double, stored);
    SliderRig rig;
    rig.slider->SetPosMax(10.0);
    rig.slider->SetIntegerValues(true);
    rig.slider->SetDProperty(index, stored);
    QTEST(rig.slider->GetDProperty(index), "read");
    rig.slider->SetIntegerValues(false);
    // Rounding happens only on reading. Once the flag is off, the stored value must come back with
    // its fraction, for example 2.7 and not 2.
    QCOMPARE(rig.slider->GetDProperty(index), stored);
}

void MultiSliderTest::formatString() {
    SliderRig rig;
    QCOMPARE(rig.slider->GetFormatString(0.456), QString("0.46"));
    rig.slider->SetIntegerValues(true);
    // The text is rounded to the nearest integer, so 2.7 shows as 3 although PosLeft would read
    // the same value as 2.
    QCOMPARE(rig.slider->GetFormatString(2.7), QString("3"));
}

void MultiSliderTest::pressOutsideTheThumbsStartsNoDrag() {
    SliderRig rig;
    rig.set(0.4, 0.6, 0.5);
    int changes = 0, presses = 0, releases = 0;
    rig.slider->OnChange = [&](QObject*) { ++changes; };
    rig.slider->OnMousePressed = [&](QObject*) { ++presses; };
    rig.slider->OnMouseReleased = [&](QObject*) { ++releases; };
    QVERIFY(showAndExpose(*rig.slider));
    // The thumbs are at pixels 91 and 129; the presses land at 33 and 187, well clear of both.
    for (double v : {0.1, 0.9}) {  // on the track, below and above the range
        QTest::mousePress(rig.slider, Qt::LeftButton, {}, rig.atValue(v));
        QVERIFY(!rig.slider->ThumbDragging());
        QTest::mouseMove(rig.slider, rig.at(150));
        QTest::mouseRelease(rig.slider, Qt::LeftButton, {}, rig.at(150));
    }
    // OnMousePressed reports every one of these presses, but OnMouseReleased stays silent because
    // no drag was begun. A handler must not count on the two coming in pairs.
    QCOMPARE(presses, 2);
    QCOMPARE(releases, 0);
    QCOMPARE(changes, 0);
    QCOMPARE(rig.slider->PosLeft(), 0.4);
    QCOMPARE(rig.slider->PosRight(), 0.6);
    QCOMPARE(rig.slider->PosCenter(), 0.5);
}

void MultiSliderTest::fixedThumbsCannotBeGrabbed() {
    SliderRig rig;
    rig.slider->SetMinFixed(true);
    rig.slider->SetMaxFixed(true);
    rig.set(0.4, 0.6, 0.5);
    int presses = 0;
    rig.slider->OnMousePressed = [&](QObject*) { ++presses; };
    QVERIFY(showAndExpose(*rig.slider));
    for (double v : {0.4, 0.6}) {
        QTest::mousePress(rig.slider, Qt::LeftButton, {}, rig.atValue(v));
        // With both ends fixed, the press must not turn into a drag of the whole range either, as
        // that would move the fixed edges.
        QVERIFY(!rig.slider->ThumbDragging());
        QTest::mouseRelease(rig.slider, Qt::LeftButton, {}, rig.atValue(v));
    }
    QCOMPARE(presses, 2);
    // The centre thumb still can.
    QTest::mousePress(rig.slider, Qt::LeftButton, {}, rig.atValue(0.5));
    QVERIFY(rig.slider->ThumbDragging());
    QCOMPARE(rig.slider->DragTarget(), int(TMultiSlider::dtCenter));
    QTest::mouseRelease(rig.slider, Qt::LeftButton, {}, rig.atValue(0.5));
}

void MultiSliderTest::pressDuringADragIsIgnored() {
    SliderRig rig;
    rig.set(0.3, 0.7, 0.5);
    int presses = 0;
    rig.slider->OnMousePressed = [&](QObject*) { ++presses; };
    QVERIFY(showAndExpose(*rig.slider));
    QTest::mousePress(rig.slider, Qt::LeftButton, {}, rig.atValue(0.5));
    // Pixel 72 is on the lower thumb, so without the check for a running drag this press would
    // take over the target. It must not even reach OnMousePressed.
    QTest::mousePress(rig.slider, Qt::RightButton, {}, rig.atValue(0.3));
    QCOMPARE(presses, 1);
    QCOMPARE(rig.slider->DragTarget(), int(TMultiSlider::dtCenter));
    QTest::mouseRelease(rig.slider, Qt::RightButton, {}, rig.atValue(0.3));
    QTest::mouseRelease(rig.slider, Qt::LeftButton, {}, rig.atValue(0.3));
}

// ---------------------------------------------------------------------------------------------
// Painting

void MultiSliderTest::rangeColoursFollowTheTrack_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("inverted");
    QTest::newRow("horizontal") << true << false;
    QTest::newRow("horizontal inverted") << true << true;
    QTest::newRow("vertical") << false << false;
    QTest::newRow("vertical inverted (Gain)") << false << true;
}

void MultiSliderTest::rangeColoursFollowTheTrack() {
    // From the first thumb (left or top) to the centre in RangeColor, from the centre to the
    // second thumb in RangeColor2, whichever value each end holds.
    QFETCH(bool, horizontal);
    QFETCH(bool, inverted);
    SliderRig rig(horizontal, inverted);
    // The marked sub-range is painted over the range colours, so it is switched off to leave plain
    // red and blue to compare.
    rig.slider->SetVisualMinMax(false);
    rig.slider->SetShowArrows(false);
    rig.slider->SetRangeColor(Qt::red);
    rig.slider->SetRangeColor2(Qt::blue);
    // Symmetric about 0.5, so the thumbs are at pixels 52 and 168 and the centre at 110 in all
    // four rows. Inverting swaps only which value each end holds, and the colours must stay in
    // place.
    rig.set(0.2, 0.8, 0.5);
    const QImage shown = renderOver(*rig.slider);
    auto pixel = [&](int along, int across) {
        return horizontal ? shown.pixel(along, across) : shown.pixel(across, along);
    };
    // 81 and 139 are halfway between the centre and each outer thumb, clear of what the thumbs
    // cover.
    QCOMPARE(pixel(81, 10), qRgb(255, 0, 0));
    QCOMPARE(pixel(139, 10), qRgb(0, 0, 255));
    // Outside the track the parent's colour shows.
    QCOMPARE(pixel(2, 1), panel.rgb());
}

void MultiSliderTest::markedSubRangeDither_data() {
    QTest::addColumn<int>("dither");
    QTest::addColumn<int>("every");
    // The number is the spacing of the dots in both directions, so the coverage is its inverse
    // square: 2 colours one pixel in 4, 3 one in 9 and 4 one in 16.
    QTest::newRow("ds100: solid") << int(ds100) << 1;
    QTest::newRow("ds50: every 2") << int(ds50) << 2;
    QTest::newRow("ds25: every 3") << int(ds25) << 3;
    QTest::newRow("ds10: every 4") << int(ds10) << 4;
}

void MultiSliderTest::markedSubRangeDither() {
    QFETCH(int, dither);
    QFETCH(int, every);
    SliderRig rig;
    // A centre thumb at pixel 110 would cover part of the tested area. Without it the whole range
    // up to the upper thumb has RangeColor, so red is also expected beyond 110.
    rig.slider->SetShowCenter(false);
    rig.slider->SetRangeColor(Qt::red);
    rig.slider->SetVisualMinMaxColor(Qt::yellow);
    rig.slider->SetVisualDitherStyle(TDitherStyle(dither));
    QCOMPARE(rig.slider->VisualMinMaxStyle(), Qt::SolidPattern);
    rig.set(0.2, 0.8, 0.5);
    rig.slider->SetVisualMin(0.3);
    rig.slider->SetVisualMax(0.7);
    const QImage shown = renderOver(*rig.slider);
    const int x0 = rig.slider->GetWindowCoord(0.3), x1 = rig.slider->GetWindowCoord(0.7);
    // x runs from 72 to 148, both ends included. With a spacing of 3 the dots in these rows fall
    // on y = 6, 9 and 12: the pattern counts from the slider's origin and not from the top of the
    // painted area.
    for (int x = x0; x <= x1; ++x) {
        for (int y = 5; y <= 14; ++y) {
            const bool dot = x % every == 0 && y % every == 0;
            QCOMPARE(shown.pixel(x, y), dot ? qRgb(255, 255, 0) : qRgb(255, 0, 0));
        }
    }
    // Outside the marked sub-range the range colour is untouched.
    QCOMPARE(shown.pixel(x0 - 3, 10), qRgb(255, 0, 0));
    // A brush style switches the dither off again.
    rig.slider->SetVisualMinMaxStyle(Qt::HorPattern);
    // Dither and brush style exclude each other: choosing a pattern puts the dither back to ds100,
    // just as a dither was seen above with a solid brush.
    QCOMPARE(rig.slider->VisualMinMaxDither(), ds100);
}

void MultiSliderTest::tickMarks() {
    SliderRig rig;
    // The 19 pixel slider takes rows 0 to 18, and the 6 added below hold the ticks, which row 21
    // crosses.
    rig.slider->resize(220, 25);
    rig.slider->SetTickMarks(tmBottomRight);
    rig.slider->SetFrequency(0.25);
    QImage shown = renderOver(*rig.slider);
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        QCOMPARE(shown.pixel(rig.slider->GetWindowCoord(v), 21), tickColour.rgb());
    }
    QCOMPARE(shown.pixel(rig.slider->GetWindowCoord(0.5) + 3, 21), panel.rgb());

    // Frequency 0 (or a step too small to draw) ends: only the tick at PosMax remains.
    for (double step : {0.0, -1.0, 1e-12}) {
        // A plain loop from PosMin would never arrive with 0, would walk away from PosMax with
        // -1.0 and would need 10^12 rounds with 1e-12. The test itself finishing is part of the
        // check.
        rig.slider->SetFrequency(step);
        shown = renderOver(*rig.slider);
        QCOMPARE(shown.pixel(rig.slider->GetWindowCoord(1.0), 21), tickColour.rgb());
    }
    rig.slider->SetFrequency(0.0);
    shown = renderOver(*rig.slider);
    QCOMPARE(shown.pixel(rig.slider->GetWindowCoord(0.5), 21), panel.rgb());

    // Top ticks move the slider down by 8 pixels.
    rig.slider->SetTickMarks(tmTopLeft);
    rig.slider->SetFrequency(0.5);
    // 27 is 8 pixels for the top ticks plus the slider's 19, which is why the slider rectangle
    // starts at y = 8.
    rig.slider->resize(220, 27);
    shown = renderOver(*rig.slider);
    QCOMPARE(shown.pixel(rig.slider->GetWindowCoord(0.5), 3), tickColour.rgb());
    QCOMPARE(rig.slider->GetSliderRect(), QRect(0, 8, 220, 19));
}

void MultiSliderTest::autoSize_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("sliderSize");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("labels");
    // Label sizes depend on the font of the machine, so the table only names which one to add and
    // the test measures it.
    QTest::addColumn<int>("extra");  // 1: + label height + 2, 2: + width of the PosMax label + 3
    QTest::addColumn<int>("base");
    QTest::newRow("horizontal, bottom ticks")
        << true << 19 << int(tmBottomRight) << false << 0 << 25;
    QTest::newRow("horizontal, no ticks") << true << 13 << int(tmNone) << false << 0 << 13;
    QTest::newRow("horizontal, even size") << true << 20 << int(tmNone) << false << 0 << 19;
    QTest::newRow("horizontal, top ticks") << true << 19 << int(tmTopLeft) << false << 0 << 27;
    // The two sides add up: 19 + 8 above + 6 below = 33.
    QTest::newRow("horizontal, both ticks") << true << 19 << int(tmBoth) << false << 0 << 33;
    QTest::newRow("horizontal, labels") << true << 19 << int(tmNone) << true << 1 << 19;
    // On a vertical slider this side takes 8 pixels instead of the 6 of a horizontal one: 19 + 8 =
    // 27.
    QTest::newRow("vertical, bottom ticks")
        << false << 19 << int(tmBottomRight) << false << 0 << 27;
    QTest::newRow("vertical, labels") << false << 19 << int(tmNone) << true << 2 << 19;
}

void MultiSliderTest::autoSize() {
    QFETCH(bool, horizontal);
    QFETCH(int, sliderSize);
    QFETCH(int, ticks);
    QFETCH(bool, labels);
    QFETCH(int, extra);
    QFETCH(int, base);
    QWidget parent;
    auto* s = new TMultiSlider(&parent);
    s->SetHorizontal(horizontal);
    s->SetSliderSize(sliderSize);
    s->SetTickMarks(TTickMarks(ticks));
    s->SetShowLabels(labels);
    // Auto-size is on by default and not set here. It must replace only the thickness, so the 300
    // along the track is checked separately.
    s->setGeometry(0, 0, 300, 300);
    parent.resize(400, 400);
    QVERIFY(showAndExpose(parent));
    // Taken from the slider's own font after showing it, so that the measurement uses the font the
    // slider really has.
    const QFontMetrics fm(s->font());
    int expected = base;
    if (extra == 1) expected += fm.height() + 2;
    if (extra == 2) expected += fm.horizontalAdvance(s->GetFormatString(s->PosMax())) + 3;
    QCOMPARE(horizontal ? s->height() : s->width(), expected);
    QCOMPARE(horizontal ? s->width() : s->height(), 300);
    // Without AutoSize the size is the window's.
    s->SetAutoSize(false);
    s->setGeometry(0, 0, 300, 300);
    QCOMPARE(s->size(), QSize(300, 300));
}

// Widgets need a QApplication. As the Q_OBJECT class is defined in this source file, the moc
// output has to be included after it, or the class's meta-object code would be missing at link
// time.
TREVIX_QT_TEST_MAIN(MultiSliderTest, QApplication)
#include "MultiSliderTest.moc"
