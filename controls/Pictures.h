// The controls' pictures, compiled in as Qt resources under their design names ("BUTTON39ON",
// "AMOFF", "SFUMATO", ...). The PNG files are made by controls_make_pictures and committed.
//
// GUI thread only (the loaded pictures are cached without a lock).
#pragma once

#include <QImage>
#include <QString>

// The picture as stored (32-bit RGB); a null image for an unknown name.
QImage ControlPicture(const QString& name);

// The picture with the colour of its bottom-left pixel made fully transparent, as the buttons
// paint their faces (the corners then show the window behind); null for an unknown name.
QImage TransparentControlPicture(const QString& name);
