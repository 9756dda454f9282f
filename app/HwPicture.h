// The main window's block diagram HW: the dongle's receiver stages from the antenna to the USB
// link (LNA, RF filter, mixer with the PLL under it, IF filter, IF amplifier, converter, USB),
// drawn in code on the window's black. The hover areas of the window lie over three of the
// stages (HwLnaArea, HwMixerArea, HwIfAmpArea, in the picture's pixels).
//
// GUI thread (text drawing needs the QGuiApplication).
#pragma once

#include <QImage>
#include <QRect>

inline constexpr int HwPictureWidth = 408;
inline constexpr int HwPictureHeight = 64;
inline constexpr QRect HwLnaArea{36, 4, 44, 44};
inline constexpr QRect HwRfFilterArea{90, 14, 40, 24};
inline constexpr QRect HwMixerArea{140, 4, 44, 44};
inline constexpr QRect HwIfFilterArea{196, 14, 40, 24};
inline constexpr QRect HwIfAmpArea{248, 4, 44, 44};

QImage DrawHwPicture();
