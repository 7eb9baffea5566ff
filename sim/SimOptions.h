#pragma once
// How the simulated device is set up.

#include <functional>
#include <string>

// The boot loader's choice of image transfer, made by its start byte.
enum class TImageMode {
    Nak,        // NAK: plain image, 8-bit sums
    Crc,        // 'C': plain image, CRC-16/XMODEM
    Compressed, // 'Y': compressed chunk stream, 8-bit sums
};

struct TSimOptions {
    std::string root;                       // folder served as the device's file system
    bool legacy = false;                    // lists directories as the older calculator does
    bool upgradeMode = false;               // the device sits in its boot loader
    std::string version = "Tessel 1.0 sim"; // answer to the version probe
    bool paceSerial = false;                // the serial line runs at 115200 baud 8N1 both ways
    bool putChecksum = false;               // files sent to the device: ask for 8-bit sums, not CRCs
    std::string expectedImage;              // boot loader: file the received image is compared with
    TImageMode imageMode = TImageMode::Crc;
    int onLines = 1;       // boot loader: "ON" lines before the prompt after a reset
    int eraseBlocks = 127; // boot loader: blocks an erase reports
    // Plays the user who, asked by an upgrade, holds ON and presses Reset:
    // "R" and then "V" to the file server restart the device in its boot
    // loader this many milliseconds later; 0: nobody there.
    int userResetMs = 0;
    // Hears every entry of the command log, on the serving thread.
    std::function<void(const std::string&)> onLog;
};
