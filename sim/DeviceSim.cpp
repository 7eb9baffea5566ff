/*
 * Runs one simulated device on up to two threads, one for the pseudo-terminal and one for TCP,
 * which share device_ and the event descriptor stop_. A start call builds its endpoint first and
 * then the thread that uses it, which serves until TStopped unwinds its loop. The count in stop_
 * is not read back here and the endpoints stay set, so Stop is final and neither line can be
 * started again.
 */
#include "sim/DeviceSim.h"

#include "platform/Deadline.h"
#include "platform/Error.h"
#include "platform/Fd.h"
#include "sim/Line.h"
#include "sim/LineServer.h"
#include "sim/Listener.h"
#include "sim/Pty.h"
#include "platform/Utils.h"
#include "sim/WireClock.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

TDeviceSim::TDeviceSim(TSimOptions options)
    : device_(std::make_unique<sim::TDeviceState>(std::move(options))),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!stop_.Valid())
        throw TError("cannot make an event descriptor: " + SystemErrorText(errno));
}

TDeviceSim::~TDeviceSim()
{
    Stop();
}

std::string TDeviceSim::StartPty(const std::string& linkPath)
{
    if (pty_)
        throw TError("the serial line is already up");
    pty_ = std::make_unique<sim::TPty>();
    if (!linkPath.empty())
        link_ = std::make_unique<sim::TSymlink>(linkPath, pty_->SlavePath());
    ptyThread_ = std::thread([this] { ServePty(); });
    return pty_->SlavePath();
}

int TDeviceSim::StartTcp(const std::string& address, int port)
{
    if (listener_)
        throw TError("the TCP server is already up");
    listener_ = std::make_unique<sim::TListener>(address, port);
    tcpThread_ = std::thread([this] { ServeTcp(); });
    return listener_->Port();
}

// One write wakes both threads, since polling does not consume the count. The joins must come
// before any member is destroyed, because the threads use device_, pty_ and listener_.
void TDeviceSim::Stop()
{
    const std::uint64_t one = 1;
    if (::write(stop_.Get(), &one, sizeof one) < 0) {
        // The descriptor only ever holds a count; a failed write leaves it readable already.
    }
    if (ptyThread_.joinable())
        ptyThread_.join();
    if (tcpThread_.joinable())
        tcpThread_.join();
    link_.reset();
}

bool TDeviceSim::WaitFor(const std::function<bool()>& condition, int timeoutMs) const
{
    const TDeadline deadline(timeoutMs);
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // 0.
    while (!condition()) {
        if (deadline.Expired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void TDeviceSim::ServePty()
{
    const int rate = device_->Options().paceSerial ? sim::kSerialBytesPerSecond : 0;
    sim::TLine line(pty_->Master(), stop_.Get(), false, rate);
    try {
        for (;;) {
            try {
                sim::ServeSerialLine(*device_, line);
            } catch (const sim::TLineClosed& closed) {
                // A pseudo-terminal never hangs up; the program merely stopped reading.
                device_->Log(std::string("serial line: ") + closed.what());
                // Keeps a line that fails at once from spinning the loop. Pause may itself raise
                // TStopped, which the outer try catches.
                line.Pause(100);
            }
        }
    } catch (const sim::TStopped&) {
    }
}

void TDeviceSim::ServeTcp()
{
    try {
        for (;;) {
            TFd client = listener_->Accept(stop_.Get());
            // A fresh TLine for each client drops whatever the previous one left buffered. The
            // rate of 0 means no pacing.
            sim::TLine line(client.Get(), stop_.Get(), true, 0);
            try {
                sim::ServeTcpLine(*device_, line);
            } catch (const sim::TLineClosed& closed) {
                device_->Log(std::string("tcp connection over: ") + closed.what());
            }
        }
    } catch (const sim::TStopped&) {
    } catch (const TError& error) {
        device_->Log(std::string("tcp server stopped: ") + error.what());
    }
}
