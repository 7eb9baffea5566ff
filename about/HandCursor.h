#pragma once
// The program's pointing-hand cursor, drawn for it: every link label shows
// it. The hot spot is the tip of the index finger.

#include <QCursor>
#include <QPoint>

inline constexpr QPoint kHandHotSpot{12, 1};

QCursor HandCursor();
