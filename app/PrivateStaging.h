#pragma once
// The folder where copies taken from the device wait for a file manager to
// paste them: one of the user's own under the temporary directory, so that no
// other local user can plant a file or a link under a name a copy will use.
// Copies stay there after the paste; a later copy of the same name replaces
// its file only once it has fully arrived (the link writes beside the target
// and renames on success).

#include <string>

// The device's screen picture as the capture stores it: always this name, a
// new capture replacing the last.
inline constexpr char kScreenPictureName[] = "Bitmap.bmp";

class TPrivateStaging {
public:
    // Uses <tempDir>/linkbench-<user id>, creating it with mode 0700; a
    // folder of the user's that others may enter is closed to them first.
    // When that name is a link, not a folder or not the user's own, a new
    // folder of its own beside it (MakePrivateFolder).
    explicit TPrivateStaging(const std::string& tempDir);

    const std::string& Folder() const { return folder_; }

    // Where the copy of a device file goes. Only a plain name can become a
    // local one; anything else raises TError before anything is written.
    std::string PathFor(const std::string& deviceName) const;

    // Where the screen capture stores the device's screen picture: its name
    // inside this folder, never whatever folder the program was started from
    // (the home folder from a desktop menu, or one the user cannot write to).
    std::string ScreenPicturePath() const { return folder_ + "/" + kScreenPictureName; }

private:
    std::string folder_;
};
