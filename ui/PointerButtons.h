#pragma once
// Whether a mouse button is held down right now, asked of the display server
// itself: while a drag runs, the toolkit's own idea of the buttons is not
// kept (the drag takes the pointer's events).

#include <optional>

// True while a button is down; nothing where the display cannot be asked
// (no X11 display, or built without it).
std::optional<bool> PointerButtonHeld();

// A drag's data is asked for while the pointer moves and once more after the
// drop, when the button that held the drag is up. Where the display cannot
// tell, every request is taken for the drop.
bool DragDropped();
