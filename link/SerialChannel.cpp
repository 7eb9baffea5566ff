/*
 * Turns the port's failure results into raised TErrors, so the packet code built on these calls
 * can be written as if each one succeeds; a read that times out is a short count instead. The port
 * keeps the time-outs last installed, so a caller sets them before it reads, and DrainCom, which
 * changes them for its own reads, ends by installing the caller's. A null handle raises, except in
 * PurgeCom.
 */
#include "link/SerialChannel.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>

void RaiseError(const std::string& text)
{
    throw TError("Error (" + text + ")");
}

std::unique_ptr<TSerialPort> OpenCom(const std::string& name, int* systemError)
{
    auto port = TSerialPort::Open(name);
    if (!port) {
        if (systemError)
            *systemError = errno;
        RaiseError("Cannot open com");
    }
    if (!port->ApplyLineSettings()) {
        // Saved before RaiseError builds its text and unwinding destroys port, as either may
        // change errno.
        if (systemError)
            *systemError = errno;
        RaiseError("Cannot set com state");
    }
    return port;
}

void SetComTimeouts(TComHandle handle, int constantMs, int perByteMs)
{
    if (!handle)
        RaiseError("Could not configure Timeouts for com");
    handle->SetTimeouts(constantMs, perByteMs, 100, 10);
}

std::int64_t LineTimeMs(std::size_t count)
{
    // Adding the divisor less one rounds up: 1 byte gives 1 ms, 10000 bytes give 869.
    return (static_cast<std::int64_t>(count) * 1000 + kLineBytesPerSecond - 1) / kLineBytesPerSecond;
}

int ReadCom(TComHandle handle, std::string& buffer)
{
    const int received = handle ? handle->Read(buffer.data(), static_cast<int>(buffer.size())) : -1;
    if (received < 0)
        RaiseError("Cannot read data from com " + std::to_string(handle ? errno : EBADF));
    // DrainCom relies on this fill: a read that timed out empty compares equal to its ten zero
    // bytes.
    std::fill(buffer.begin() + received, buffer.end(), '\0');
    return received;
}

void WriteCom(TComHandle handle, std::string_view bytes)
{
    if (!handle || handle->Write(bytes.data(), static_cast<int>(bytes.size())) < 0)
        RaiseError("Writing to com");
}

void PurgeCom(TComHandle handle)
{
    if (handle)
        handle->PurgeInput();
}

void DrainCom(TComHandle handle, int constantMs, int perByteMs)
{
    // A line already quiet that long, with nothing left to read, is what the
    // reads below would wait for: after a copy's pause, or an idle while.
    if (handle && handle->QuietFor(kDrainQuietMs)) {
        SetComTimeouts(handle, constantMs, perByteMs);
        return;
    }
    SetComTimeouts(handle, kDrainQuietMs, 0);
    const TDeadline deadline(kDrainLimitMs);
    const std::string quiet(10, '\0');
    std::string buffer;
    do {
        // Checked before each read, so a line that never pauses cannot hold the caller here
        // indefinitely.
        if (deadline.Expired())
            RaiseError(kLineNotSilent);
        buffer.assign(10, '\0');
        PurgeCom(handle);
        ReadCom(handle, buffer);
    } while (buffer != quiet);
    SetComTimeouts(handle, constantMs, perByteMs);
}

void ReportBlockProgress(std::int64_t blockNumber, std::int64_t totalBytes, std::int64_t startTick,
                         const TReportFn& report)
{
    // Counts the blocks already finished: block 1 reports 0 bytes, block 3 reports 2048.
    ReportBytesProgress((blockNumber - 1) * 1024, totalBytes, startTick, report);
}

void ReportBytesProgress(std::int64_t doneBytes, std::int64_t totalBytes, std::int64_t startTick,
                         const TReportFn& report)
{
    // Guards the percentage below from dividing by zero.
    if (totalBytes <= 0)
        return;
    // The added second keeps the divisor above zero at the start: 2048000 bytes after 3.5 s count
    // as 4 s, shown as 500 Kbyte/s.
    const std::int64_t elapsed = (GetTickCount() - startTick) / 1000 + 1;
    const std::string text = std::to_string(doneBytes / 1024) + "/" + std::to_string(totalBytes / 1024) +
                             " Kbytes\r\n(" + std::to_string(doneBytes * 100 / totalBytes) + "%)\r\n" +
                             std::to_string(doneBytes / elapsed / 1024) + " Kbyte/s";
    report(text, TReportKind::Progress, doneBytes, totalBytes, TProgressUnit::Bytes);
}
