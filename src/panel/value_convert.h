// Bringing the modem's values to the 16-bit numbers the window works with.
#pragma once

#include <QtGlobal>

#include "panel/number_text.h"

/// `v` as a 16-bit signed number; values outside the range are held at its ends rather than
/// wrapped, so a wild reading shows as the nearest value the window can hold.
inline qint16 toInt16(qint64 v) { return NumberText::saturateInt16(static_cast<double>(v)); }
