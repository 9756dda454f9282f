// Small helpers shared by the controls' tests.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>

// Paints the widget alone (no window background, no children) over an image filled with
// marker, so that every pixel the widget leaves alone still shows the marker.
inline QImage renderOver(QWidget& widget, QRgb marker = qRgb(1, 2, 3)) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(marker);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Shows the top-level window of widget and waits until it is on screen, so that mouse, key and
// paint events are delivered as in the running program.
inline bool showAndExpose(QWidget& widget) {
    QWidget* window = widget.window();
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Runs `act` from inside a modal window's own event loop (exec), once it shows and is the
// active modal window; call it just before the call that opens the window. A window still open
// two seconds after `act` (a check inside it failed) is rejected, so the test goes on instead
// of hanging.
inline void RunWhenModal(QDialog* window, std::function<void()> act) {
    auto* poll = new QTimer(window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, act] {
        if (!window->isVisible() || QApplication::activeModalWidget() != window) return;
        poll->stop();
        poll->deleteLater();
        act();
        QTimer::singleShot(2000, window, [window] {
            if (window->isVisible()) window->reject();
        });
    });
    poll->start();
}
