#pragma once
// A serial port over POSIX termios with the time-out model the link is
// written for: a read of n bytes returns when n bytes have arrived or after
// constant + n x per-byte milliseconds; a write gives up after its own budget.
// Methods return -1 and leave errno set on failure, like the calls beneath.

#include "platform/Fd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TDeadline;

class TSerialPort {
public:
    // Opens an existing device for exclusive reading and writing; nullptr
    // with errno set when it cannot.
    static std::unique_ptr<TSerialPort> Open(const std::string& path);
    // Takes over a port another owner opened and set up (the user's agent
    // lends its descriptor): neither locked, set nor restored here, since
    // its settings stay the owner's.
    static std::unique_ptr<TSerialPort> Adopt(TFd fd, std::string path);
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // 115200 baud, 8 data bits, no parity, one stop bit, raw; false on failure.
    [[nodiscard]] bool ApplyLineSettings();

    void SetTimeouts(int readConstantMs, int readPerByteMs, int writeConstantMs, int writePerByteMs);

    // Reads up to count bytes within the read time-out; the count received,
    // or -1 when the system call fails (a hung-up line reads as EIO).
    int Read(char* buffer, int count);
    // Writes within the write time-out; the count written, or -1.
    int Write(const char* data, int count);
    // Discards what has been received and not read yet.
    bool PurgeInput();
    // True when the line has carried nothing either way for ms: no byte read,
    // written or discarded that long (nor since the port was opened), and
    // none waiting to be read.
    bool QuietFor(int ms) const;
    // Counts as traffic now: for a line another program has used since.
    void CountAsTraffic();
    // True when the device behind the port is gone (an adapter unplugged, the
    // far end of a pseudo-terminal closed): checked without waiting.
    bool Gone() const;

    const std::string& Path() const { return path_; }
    // The port's descriptor, for an owner that lends the port to another
    // program (a dup of it); this object still closes it.
    int Descriptor() const { return fd_.Get(); }

    // Called every kWaitSliceMs while a read or write waits for the line, on
    // the waiting thread: the window's paints during the device's pauses.
    // Empty: the waits are plain.
    void SetWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }
    static constexpr int kWaitSliceMs = 10;

    // True when the kernel's low-latency flag is on for this port (set by the
    // line settings, or already on), false where the port has no such flag or
    // refused it.
    bool LowLatency() const { return lowLatency_; }

private:
    TSerialPort(TFd fd, std::string path);
    int Wait(short events, const TDeadline& deadline);
    // Sets the low-latency flag; the one set here is taken off again on close.
    void LowerLatency();
    // Whether the port's low-latency flag is on; changes nothing.
    bool ReadLowLatency() const;
    void RestoreLatency();

    TFd fd_;
    std::string path_;
    int readConstantMs_ = 0;
    int readPerByteMs_ = 0;
    int writeConstantMs_ = 100;
    int writePerByteMs_ = 10;
    std::function<void()> waitHook_;
    std::int64_t lastTrafficMs_ = 0; // tick count of the last byte either way
    bool lowLatency_ = false;
    bool lowered_ = false;
};
