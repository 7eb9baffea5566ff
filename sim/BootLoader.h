#pragma once
// The device's boot loader, in the place of the file server while the device
// is in upgrade mode. It answers single letters with lines of text:
//   R  reset: a banner; the ON key counts as held again
//   V  a line beginning with "V": "... ON ..." while the ON key is held (a
//      set number of times after a reset), else the version and the prompt
//   E  erase: "Erasing block n" for every block, then the prompt
//   D  download: the image as a block transfer, then the prompt
//   P  right after R: reboot into the system, once an image is installed
// The prompt is a line ending in '>'; no other line holds a '>' and only the
// key lines hold "ON".

#include <string>

namespace sim {

class TDeviceState;
class TLine;

class TBootLoader {
public:
    TBootLoader(TDeviceState& device, TLine& line);

    void Handle(char command);

private:
    void Reset();
    void Version();
    void Erase();
    void Download();
    void Boot();
    // Checks a received image, records it and says whether it can run.
    [[nodiscard]] bool Install(const std::string& blocks);

    TDeviceState& device_;
    TLine& line_;
    int onLinesLeft_;
    bool justReset_ = false;
    bool installed_ = false;
};

} // namespace sim
