#pragma once
// The program's twelve small pictures: the desktop's icon theme where it has a
// fitting one, our own drawing otherwise. An entry's Kind is its picture's
// index (0 directory, 1 file, 3 special legacy object).

#include <QIcon>

enum class TIconId {
    ClosedFolder = 0, // directories, tree nodes
    Document = 1,     // files
    MarkedDocument = 2,
    Window = 3, // the legacy mode's special objects
    GearDocument = 4,
    PlainDocument = 5,
    Camera = 6, // screen capture
    Keyboard = 7,
    Plug = 8,        // reconnect
    Chip = 9,        // ROM upgrade
    Kill = 10,       // stop the device's server
    OpenFolder = 11, // the selected tree node
};

inline constexpr int kIconCount = 12;

QIcon AppIcon(TIconId id);
// By index, for an entry's Kind; an index outside 0..11 gives the document.
QIcon AppIcon(int index);
// Our own drawing alone, whatever the desktop's theme holds.
QIcon OwnIcon(TIconId id);
