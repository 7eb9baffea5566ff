#pragma once
// The About box's pictures (product picture, hand cursor) live in the
// program's resources; this makes sure they are there, as a static library's
// resources are only linked in when asked for.

void LoadAboutPictures();
