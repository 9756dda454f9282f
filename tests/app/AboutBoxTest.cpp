// The About box with real mouse and key events: its texts, size and place, not modal, and OK
// (click or Enter, the default button) hides it.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/AboutBox.h"
#include "controls/Fonts.h"
#include "tests/controls/QtTestMain.h"
#include "tests/controls/TestHelpers.h"

// Shows a TAboutBox and checks what a user sees and can do with it. Each test slot builds its own
// box, opens it with AboutClick and waits for exposure before it checks or sends input, so no box
// carries over between slots. Fonts are installed once, before the first slot, because the label
// fit check depends on them. QtTest runs okHides once for each row of okHides_data.
class AboutBoxTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallWindowFonts(); }
    void looksAsDesigned();
    void okHides_data();
    void okHides();
    void notModal();
};

void AboutBoxTest::looksAsDesigned() {
    TAboutBox box;
    box.AboutClick();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.size(), QSize(299, 210));
    QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    const QRect screen = box.screen()->geometry();
    QCOMPARE(box.geometry().center().x(), screen.center().x());
    // Integer halving can differ by a pixel: on a screen 1081 high, a box 210 high with its top at
    // 435 centres on 539, the screen on 540.
    QVERIFY(std::abs(box.geometry().center().y() - screen.center().y()) <= 1);

    QCOMPARE(box.LProgram->text(), QString("Trevix+, an SDR program"));
    QCOMPARE(box.LDongle->text(), QString("for the Funcube Dongle Pro+"));
    QCOMPARE(box.Version->text(), QString("Version 1.0q"));
    QCOMPARE(box.LCompiled->text(), QString("Compiled : April 2016"));
    QVERIFY(!box.LAuthor->text().isEmpty());
    QVERIFY(box.LWeb->text().contains(TAboutBox::WebAddress));
    QVERIFY(box.LWeb->openExternalLinks());
    QCOMPARE(box.OKButton->text(), QString("Yes, I like it !"));
    QVERIFY(box.OKButton->isDefault());
    // Each text fits the box: none is cut off.
    for (QLabel* l : box.Panel->findChildren<QLabel*>()) {
        QVERIFY2(l->sizeHint().width() <= l->width(), qPrintable(l->text()));
        QVERIFY(box.rect().contains(l->mapTo(&box, l->rect().bottomRight())));
    }
}

// okHides compares only "click" and "enter"; a row with another string takes its Esc branch.
void AboutBoxTest::okHides_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << "click";
    QTest::newRow("Enter, the default button") << "enter";
    QTest::newRow("Esc") << "esc";
}

void AboutBoxTest::okHides() {
    QFETCH(QString, how);
    int hidden = 0;
    // The counter is declared before the box, so it outlives the callback that refers to it.
    TAboutBox box(TAboutLinks{.Hidden = [&] { ++hidden; }});
    for (int round = 1; round <= 2; ++round) {  // shown again, it works again
        box.AboutClick();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        if (how == "click") {
            QTest::mouseClick(box.OKButton, Qt::LeftButton);
        } else if (how == "enter") {
            QTest::keyClick(box.OKButton, Qt::Key_Return);
        } else {
            QTest::keyClick(box.OKButton, Qt::Key_Escape);
        }
        // QtTest delivers the click or key before returning, so the box must be hidden by now
        // without a wait.
        QVERIFY(!box.isVisible());
        // One call per hide: 1 after the first round, 2 after the second; a doubled callback would
        // fail in round 1.
        QCOMPARE(hidden, round);
    }
}

// Another window takes clicks while the box shows.
void AboutBoxTest::notModal() {
    QWidget main;
    main.resize(200, 100);
    auto* button = new QPushButton("Start", &main);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QVERIFY(showAndExpose(main));
    TAboutBox box;
    box.AboutClick();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(!box.isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    // The click on the other window must not dismiss the box.
    QVERIFY(box.isVisible());
}

TREVIX_QT_TEST_MAIN(AboutBoxTest, QApplication)
#include "AboutBoxTest.moc"
