/*
 * Translates Qt mouse events into the assignable handlers and derives a click from a press and
 * release pair. A left press sets leftPressed_, and the left release consumes it.
 */
#include "controls/GraphicControl.h"

#include <QMouseEvent>

TGraphicControl::TGraphicControl(QWidget* parent) : QWidget(parent) {
    // Moves are reported with no button held as well, as the windows' hover logic expects.
    setMouseTracking(true);
}

// Can also be called from code, raising OnClick without any mouse event.
void TGraphicControl::Click() {
    if (OnClick) OnClick(this);
}

void TGraphicControl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
}

void TGraphicControl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Decided before OnMouseUp runs, so a handler that moves or resizes the control cannot change
    // the outcome. Releasing another button leaves a pending left press intact.
    const bool click = event->button() == Qt::LeftButton && leftPressed_ && rect().contains(p);
    if (event->button() == Qt::LeftButton) leftPressed_ = false;
    if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
    // Comes after OnMouseUp, and being virtual it reaches a derived control's own click behaviour.
    if (click) Click();
}

void TGraphicControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (OnMouseMove) OnMouseMove(this, event->buttons(), event->modifiers(), p.x(), p.y());
}

void TGraphicControl::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (OnMouseEnter) OnMouseEnter(this);
}

void TGraphicControl::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (OnMouseLeave) OnMouseLeave(this);
}
