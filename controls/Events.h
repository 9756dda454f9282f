// Event slots and colour helpers shared by all controls.
//
// Every event of a control is a public std::function member named as the windows name it
// (OnClick, OnMouseDown, OnChange, ...). A window assigns a handler; an empty slot means "not
// assigned" and the control then raises nothing. Handlers run on the GUI thread, inside the
// control's own event processing, with the control as Sender.
#pragma once

#include <QColor>
#include <QObject>
#include <cstdint>
#include <functional>

// Notify event: (Sender).
using TNotifyEvent = std::function<void(QObject* Sender)>;
// Press and release: (Sender, the button that changed, modifier keys, x, y in control pixels).
using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button,
                                       Qt::KeyboardModifiers Shift, int X, int Y)>;
// Move: (Sender, the buttons held during the move, modifier keys, x, y in control pixels).
// A handler that acts "while the button is held" tests Buttons.
using TMouseMoveEvent = std::function<void(QObject* Sender, Qt::MouseButtons Buttons,
                                           Qt::KeyboardModifiers Shift, int X, int Y)>;

// A colour written as a Windows colour value: red in the low byte, blue in the high byte
// (0x0A9106 is red 6, green 145, blue 10). The windows give many of their colours this way.
inline QColor WinColor(uint32_t value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The Windows system colours the controls use as their defaults, in their usual values, so that
// a control looks the same whatever the desktop style.
namespace SystemColor {
inline QColor Window() { return QColor(255, 255, 255); }
inline QColor Highlight() { return QColor(0, 120, 215); }
inline QColor BtnFace() { return QColor(240, 240, 240); }
inline QColor BtnShadow() { return QColor(160, 160, 160); }
inline QColor BtnHighlight() { return QColor(255, 255, 255); }
inline QColor DkShadow3D() { return QColor(105, 105, 105); }
inline QColor Light3D() { return QColor(227, 227, 227); }
}  // namespace SystemColor
