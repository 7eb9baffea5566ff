#pragma once
// The version line of the About box, from the build's own version.

#include <string>
#include <string_view>

// "Version <major> SubVer. <minor> Build <build>" of a version text of four
// numbers (major.minor.patch.build; missing trailing numbers count as 0; the
// third is not shown), or "-.-.-.-" for a build without a usable version.
std::string VersionText(std::string_view versionText);

// The running program's own version line.
std::string VersionText();
