#include "link/TcpTransfer.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Stream.h"
#include "platform/TcpClient.h"
#include "platform/Utils.h"
#include "platform/WireBytes.h"

#include <algorithm>
#include <vector>

namespace {

// A report is a round trip to the user-interface thread, and the copy waits
// for it: made for every buffer it held a fast copy back by the wait for that
// thread to be scheduled, thousands of times over. The eye needs far fewer.
constexpr std::int64_t kProgressIntervalMs = 100;

// The progress reports of a copy of total bytes, in the words and figures of
// a block transfer: before the first buffer and before the last one always,
// before those between at most every kProgressIntervalMs, and once all is
// through, so that the last figure is the whole file.
class TProgressPacer {
public:
    TProgressPacer(std::int64_t total, TReportFn report)
        : total_(total), start_(GetTickCount()), report_(std::move(report))
    {
    }

    std::int64_t Start() const { return start_; }

    // Before moving up to next more bytes, done being moved already.
    void Before(std::int64_t done, std::int64_t next)
    {
        const std::int64_t now = GetTickCount();
        const bool firstOrLast = done == 0 || done + next >= total_;
        if (!firstOrLast && now - lastReport_ < kProgressIntervalMs)
            return;
        lastReport_ = now;
        ReportBlockProgress(done / 1024 + 1, total_, start_, report_);
    }

    // After the last buffer.
    void Through() const { ReportBytesProgress(total_, total_, start_, report_); }

private:
    const std::int64_t total_;
    const std::int64_t start_;
    const TReportFn report_;
    std::int64_t lastReport_ = 0;
};

std::string Rate(std::int64_t bytes, std::int64_t start)
{
    const std::int64_t elapsed = (GetTickCount() - start) / 1000 + 1;
    return std::to_string(bytes / elapsed / 1024) + " Kbyte/s";
}

} // namespace

std::string TPacketTime::TooSlow(std::uint64_t arrived) const
{
    return "The device sends too slowly: " + std::to_string(arrived) + " of " + std::to_string(rest_) +
           " bytes arrived in " + std::to_string((limitMs_ + 999) / 1000) + " s";
}

void TTcpTransfer::Cancellable(const std::function<void()>& transfer)
{
    try {
        transfer();
    } catch (const TError&) {
        if (Terminated())
            RaiseError("Aborted by user");
        throw;
    }
}

TTcpReceive::TTcpReceive(TSyncQueue& sync, TTcpClient& socket, TReportFn onProgress, TReceiveTarget target,
                         int silenceMs)
    : TTcpTransfer(sync, socket, std::move(onProgress), silenceMs), target_(std::move(target))
{
}

void TTcpReceive::Execute()
{
    success_ = RunTransfer([this] { Cancellable([this] { Transfer(); }); }, 0, [this] { Keep(); });
    file_.reset(); // a copy that was not kept goes
}

std::size_t TTcpReceive::ReceiveSome(char* buffer, std::size_t count, const TPacketTime* time,
                                     std::uint64_t arrived, const TDeadline* begin)
{
    if (time && time->Passed())
        RaiseError(time->TooSlow(arrived));
    const int waitMs = time    ? time->NextWaitMs(silenceMs_)
                       : begin ? std::min<int>(silenceMs_, begin->RemainingPollMs())
                               : silenceMs_;
    std::size_t n = 0;
    try {
        n = socket_.Receive(buffer, count, waitMs);
    } catch (const TError&) {
        if (time && time->Passed())
            RaiseError(time->TooSlow(arrived));
        if (begin && begin->Expired())
            RaiseError("The device did not begin to send " + ExtractFileName(target_.Path) + " within " +
                       std::to_string((target_.BeginMs + 999) / 1000) + " s");
        throw;
    }
    if (n == 0)
        RaiseError("Device closed the connection");
    return n;
}

void TTcpReceive::Transfer()
{
    outOfStep_ = true;
    // The device may take its time to begin; once it has, the packet comes
    // at its pace or not at all.
    char header[4];
    std::optional<TDeadline> begin;
    if (target_.BeginMs > 0)
        begin.emplace(target_.BeginMs);
    std::size_t got = ReceiveSome(header, 4, nullptr, 0, begin ? &*begin : nullptr);
    const TPacketTime headerTime(4 - got);
    while (got < 4)
        got += ReceiveSome(header + got, 4 - got, &headerTime, got);
    const std::uint32_t length = DecodeLE32(std::string_view(header, 4));
    // Refused before a byte is written: the rest is never read, and the
    // connection closes (out of step) instead.
    if (target_.Announced)
        target_.Announced(length);
    const TPacketTime time(length);
    // A local file that fails does not stop the reading: the packet is read
    // to its end so the connection stays in step with the device.
    try {
        if (!target_.Bytes)
            file_.emplace(target_.Path, target_.OnTempName);
    } catch (const TError& e) {
        localFailure_ = e.what();
    }
    TProgressPacer progress(length, ReportFn());
    std::vector<char> buffer(kBuffer);
    std::int64_t done = 0;
    while (done < length) {
        if (Terminated())
            RaiseError("Aborted by user");
        const std::size_t wanted = std::min<std::size_t>(buffer.size(), length - done);
        progress.Before(done, static_cast<std::int64_t>(wanted));
        const std::size_t n = ReceiveSome(buffer.data(), wanted, &time, static_cast<std::uint64_t>(done));
        done += static_cast<std::int64_t>(n);
        if (!localFailure_.empty())
            continue;
        try {
            if (file_)
                file_->Write(buffer.data(), n);
            else
                target_.Bytes(std::string_view(buffer.data(), n));
        } catch (const TError& e) {
            localFailure_ = e.what();
            file_.reset();
        }
    }
    received_ = done;
    outOfStep_ = false;
    if (!localFailure_.empty())
        RaiseError(localFailure_);
    progress.Through();
    ReportStatus(ExtractFileName(target_.Path) + " Received at " + Rate(length, progress.Start()),
                 TReportKind::Status);
}

void TTcpReceive::Keep()
{
    if (target_.Accept)
        target_.Accept(received_);
    if (!file_)
        return; // the bytes went to target_.Bytes
    try {
        file_->Commit();
    } catch (const TError& e) {
        RaiseError(e.what());
    }
}

TTcpSend::TTcpSend(TSyncQueue& sync, TTcpClient& socket, TReportFn onProgress, TLocalFile file, int silenceMs)
    : TTcpTransfer(sync, socket, std::move(onProgress), silenceMs), file_(std::move(file))
{
}

void TTcpSend::Execute()
{
    success_ = RunTransfer([this] { Cancellable([this] { Transfer(); }); }, 0);
}

void TTcpSend::Transfer()
{
    // The put command has announced the size; from here the device waits for
    // exactly one packet.
    outOfStep_ = true;
    TFileStream file(file_.Path);
    const std::int64_t size = file_.Size;
    socket_.SendAll(EncodeLE32(static_cast<std::uint32_t>(size)));
    TProgressPacer progress(size, ReportFn());
    std::vector<char> buffer(kBuffer);
    for (std::int64_t done = 0; done < size;) {
        if (Terminated())
            RaiseError("aborted by user");
        const std::int64_t wanted = std::min<std::int64_t>(size - done, kBuffer);
        progress.Before(done, wanted);
        const std::int64_t n = file.Read(buffer.data(), wanted);
        if (n == 0)
            throw TError("File " + file_.Path + " ended before its announced size");
        socket_.SendAll(buffer.data(), static_cast<std::size_t>(n));
        done += n;
    }
    outOfStep_ = false;
    progress.Through();
    ReportStatus(ExtractFileName(file_.Path) + " sent at " + Rate(size, progress.Start()),
                 TReportKind::Status);
}
