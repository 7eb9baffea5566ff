#pragma once
// A folder of the user's alone inside a folder others may write to, such as
// the temporary folder, so that no other local user can plant a file or a
// link under a name the program will use, nor read what it puts there.

#include <string>

// parent/name when it is free or already the user's own folder (opened
// without following a link, its owner checked, closed to others: mode 0700);
// when the name is taken by anything else (a link, a file, another user's
// folder), a new folder of its own beside it, parent/name-XXXXXX. Raises
// TError when neither can be made.
std::string MakePrivateFolder(const std::string& parent, const std::string& name);
