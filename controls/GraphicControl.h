// Base of the controls that draw themselves and report the mouse: the standard mouse events,
// enter and leave, and a click.
//
// Contract of the events (the windows' handlers rely on it):
// - OnMouseDown / OnMouseUp for every button press and release, in control coordinates. While a
//   button is held the control keeps the mouse, so moves and the release outside it still come
//   here (x and y may then lie outside the control).
// - OnMouseMove for every move over the control, button held or not, and for every move while a
//   button that was pressed on it is held.
// - Click() after a left press and a left release both inside the control; it raises OnClick.
//   Controls with click behaviour (radio groups) override Click() and call the base at the end.
// - OnMouseEnter / OnMouseLeave when the pointer enters or leaves.
// A disabled control receives no mouse input and raises nothing. GUI thread only.
#pragma once

#include <QWidget>

#include "controls/Events.h"

class TGraphicControl : public QWidget {
    Q_OBJECT
  public:
    explicit TGraphicControl(QWidget* parent = nullptr);

    // Raises OnClick; overridden by controls that change state on a click.
    virtual void Click();

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool leftPressed_ = false;
};
