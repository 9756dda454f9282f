// The drawing of the controls' pictures: the button and mode-button faces and the two display
// gradients. The committed PNG files beside this header are made from it by
// controls_make_pictures; the program itself only loads the PNGs (controls/Pictures.h).
//
// Key colour: the button faces are drawn on magenta (255, 0, 255) corners. The controls make
// the colour of the bottom-left pixel transparent, so the corners show the window behind the
// button; no other pixel of a face is ever that colour.
//
// Drawing text needs a QGuiApplication (font database); DejaVu Sans Bold is used for the
// mode-button labels.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Every picture name, in the order they are written.
QStringList ControlPictureNames();

// The picture of that name, drawn anew; a null image for an unknown name.
QImage DrawControlPicture(const QString& name);
