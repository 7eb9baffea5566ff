#pragma once
// The serial channel: the thin layer between the device link and the serial
// port, and the small operations every sender and receiver of the link shares
// (the error convention, the progress report of a block transfer, and with
// platform/WireBytes.h the wire checks). Free functions over a port handle;
// no state of their own.

#include "link/Report.h"
#include "platform/SerialPort.h"
#include "platform/WireBytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// A port handle: null when closed. The connection owns the port and lends it.
using TComHandle = TSerialPort*;

using TLogFn = std::function<void(const std::string& text)>;

// Raises TError with the message "Error (" + text + ")".
// What DrainCom raises when the line keeps talking: noise, not an answer.
inline constexpr char kLineNotSilent[] = "Line does not fall silent";

[[noreturn]] void RaiseError(const std::string& text);

// Opens the named port exclusively at 115200 baud 8N1, raw. Raises
// "Cannot open com" or "Cannot set com state"; systemError, when given,
// then holds the system's error code (EBUSY: another program holds the port).
std::unique_ptr<TSerialPort> OpenCom(const std::string& name, int* systemError = nullptr);

// Read time-out constant + n x perByte ms; writes 100 + 10 x n ms.
void SetComTimeouts(TComHandle handle, int constantMs, int perByteMs);

// What the line carries: 115200 baud with 8 data bits, no parity and one
// stop bit is 10 bits a byte.
inline constexpr int kLineBytesPerSecond = 11520;

// The time the line needs to carry count bytes, rounded up.
std::int64_t LineTimeMs(std::size_t count);

// Reads up to buffer.size() bytes; the buffer keeps its length with every byte
// after those received set to 0. A time-out is no error: it returns the short
// count. Raises "Cannot read data from com " + code.
int ReadCom(TComHandle handle, std::string& buffer);

// Writes all bytes within the write time-out; raises "Writing to com".
void WriteCom(TComHandle handle, std::string_view bytes);

// Discards the receive queue; failures are ignored.
void PurgeCom(TComHandle handle);

// Waits until the line has been quiet for kDrainQuietMs (at once when it has
// been already, with nothing left unread), then installs the caller's read
// time-outs. Raises kLineNotSilent after kDrainLimitMs.
void DrainCom(TComHandle handle, int constantMs, int perByteMs);
inline constexpr int kDrainQuietMs = 200;

// A device that keeps talking for this long is not going to stop on its own.
inline constexpr int kDrainLimitMs = 10000;

// The kind-2 report of a block transfer about to handle block blockNumber
// (the first is 1) of totalBytes, started at startTick.
void ReportBlockProgress(std::int64_t blockNumber, std::int64_t totalBytes, std::int64_t startTick,
                         const TReportFn& report);
// The same report with doneBytes moved of totalBytes, for a copy that moves
// other amounts than whole blocks (its last report says the whole size).
void ReportBytesProgress(std::int64_t doneBytes, std::int64_t totalBytes, std::int64_t startTick,
                         const TReportFn& report);

// Protocol bytes.
inline constexpr char SOH = 0x01;
inline constexpr char STX = 0x02;
inline constexpr char EOT = 0x04;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;
inline constexpr char CAN = 0x18;
