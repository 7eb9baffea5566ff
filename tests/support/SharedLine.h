#pragma once
// A line shared as the user's agent shares it, played inside a test: a source
// that opens the simulated device's port (or connects to its socket) once
// and lends each connection a copy of the descriptor, and turns that record
// what the service tells them and say, when a test asks, that others used
// the line or wait for it.

#include "app/LineTurns.h"
#include "link/LineSource.h"
#include "platform/SerialPort.h"
#include "platform/TcpClient.h"

#include <fcntl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLendingLine : public TLineSource {
public:
    TFd OpenSerial(const std::string& path) override
    {
        ++Lent;
        if (RefuseWith != 0) {
            errno = RefuseWith;
            return TFd();
        }
        if (!port_ || port_->Path() != path) {
            port_ = TSerialPort::Open(path);
            if (!port_)
                return TFd();
            if (!port_->ApplyLineSettings()) {
                port_.reset();
                return TFd();
            }
        }
        return Copy(port_->Descriptor());
    }
    TFd ConnectTcp(const std::string& host, int port, int timeoutMs) override
    {
        ++Lent;
        if (socket_.Descriptor() < 0)
            socket_.Connect(host, port, timeoutMs);
        return Copy(socket_.Descriptor());
    }
    void Closed(bool broken) override
    {
        Closes.push_back(broken);
        // A socket out of step is never lent again; a port stays open.
        if (broken)
            socket_.Close();
    }

    int Lent = 0;             // lines asked for
    std::vector<bool> Closes; // each close told, broken or not
    int RefuseWith = 0;       // an errno to refuse the port with; 0: lend it

private:
    static TFd Copy(int fd) { return TFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

    std::unique_ptr<TSerialPort> port_;
    TTcpClient socket_;
};

class TRecordedTurns : public TLineTurns {
public:
    TTurnGrant BeginTurn(TDeviceActivity activity) override
    {
        Log.push_back("begin " + ActivityText(activity));
        ++begun_;
        if (BeforeGrant && begun_ > 1)
            BeforeGrant();
        TTurnGrant grant = NextGrant;
        NextGrant = {};
        if (OthersEveryTurn && begun_ > 1)
            grant.OthersUsedLine = true;
        return grant;
    }
    void EndTurn(const TDeviceChanges& changes) override { Log.push_back("end" + ChangesText(changes)); }
    bool OthersWaiting() override
    {
        if (!OthersWait)
            return false;
        Log.push_back("others wait");
        return true;
    }

    static std::string ChangesText(const TDeviceChanges& changes)
    {
        if (changes.Everything)
            return " everything";
        std::string text;
        for (const std::string& folder : changes.Folders)
            text += " " + folder;
        return text;
    }

    // "begin listing", "end \DIR1", "others wait", in order.
    std::vector<std::string> Log;
    // The grant of the next turn.
    TTurnGrant NextGrant;
    // From the second turn on: another program had the line before each.
    bool OthersEveryTurn = false;
    // Whether OthersWaiting says yes.
    bool OthersWait = false;
    // Runs before each turn from the second on is granted: the other
    // program's work in between.
    std::function<void()> BeforeGrant;

private:
    int begun_ = 0;
};
