#pragma once
// File lists as the desktop's file managers exchange them on the clipboard and
// in drags: text/uri-list (RFC 2483), GNOME's x-special/gnome-copied-files
// ("copy" or "cut", then one URI a line) and KDE's cut marker.

#include <string>
#include <vector>

inline constexpr char kUriListMime[] = "text/uri-list";
inline constexpr char kGnomeCopiedFilesMime[] = "x-special/gnome-copied-files";
inline constexpr char kKdeCutSelectionMime[] = "application/x-kde-cutselection";

// The file URI of an absolute local path, every byte outside the unreserved
// set and "/" percent-encoded: "/tmp/a b" gives "file:///tmp/a%20b".
std::string FileUri(const std::string& absolutePath);

// The local path a file URI names ("file:///p" or "file://localhost/p").
// Raises TError for another scheme, another host, a bad escape or a NUL.
std::string LocalPathOfUri(const std::string& uri);

// One URI a line, each ended by CR LF.
std::string UriListText(const std::vector<std::string>& absolutePaths);
// "copy", then one URI a line.
std::string GnomeCopiedFilesText(const std::vector<std::string>& absolutePaths);

// The local paths of a text/uri-list, in order; comment lines ("#") and blank
// lines are skipped. Raises TError for an entry that is not a local file.
std::vector<std::string> ParseUriList(const std::string& text);
// The local paths of GNOME's copied files (a "cut" is taken as a copy: the
// local files are never removed). Raises TError as ParseUriList does.
std::vector<std::string> ParseGnomeCopiedFiles(const std::string& text);
