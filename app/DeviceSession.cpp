#include "app/DeviceSession.h"

#include "app/PortDiagnosis.h"
#include "link/LineSource.h"
#include "link/XModemServer.h"
#include "platform/Utils.h"

namespace {

// The connection's name for what the request asks.
std::string ConnectionName(const TConnectRequest& request)
{
    switch (request.Via) {
    case TConnectRequest::TVia::Auto:
        return "AUTO";
    case TConnectRequest::TVia::Tcp:
        return "TCP/IP";
    case TConnectRequest::TVia::Serial:
        break;
    }
    return request.Place;
}

} // namespace

TDeviceSession::TDeviceSession(THost& host, TServiceOptions options)
    : connection_(std::make_unique<TXModemServer>(host)), files_(*connection_, options)
{
    connection_->OnLog = [this](const std::string& text) {
        if (OnLog)
            OnLog(text);
    };
    files_.OnNotice = [this](const std::string& caption, const std::string& text) {
        if (OnNotice)
            OnNotice(caption, text);
    };
}

TDeviceSession::~TDeviceSession() = default;

void TDeviceSession::Open(const TConnectRequest& request)
{
    request_ = request;
    opened_ = false;
    files_.Forget();
    connection_->TesselMode = !request.Legacy;
    struct TOpening {
        bool& flag;
        explicit TOpening(bool& f) : flag(f) { flag = true; }
        ~TOpening() { flag = false; }
    } opening{opening_};
    const bool kept = SameText(ConnectionName(request), connection_->PortName()); // the link keeps it open
    try {
        files_.InTurn(TDeviceActivity::Opening,
                      [&] { connection_->Open(ConnectionName(request), request.Place); });
    } catch (const TDeviceError&) {
        throw; // the wait for the turn was cancelled, or its owner has gone
    } catch (const TError&) {
        RaiseOpenFailure();
    }
    if (connection_->PortName().empty()) // probing found nothing; the link only logs that
        RaiseOpenFailure();
    opened_ = true;
    if (!kept && connection_->UpgradeMode() && !connection_->IsTcp() && OnNotice)
        OnNotice(kUpgradeModeNotice.Caption, kUpgradeModeNotice.Text);
}

void TDeviceSession::SetLineSource(TLineSource* source)
{
    connection_->SetLineSource(source);
}

bool TDeviceSession::EnsureOpen()
{
    bool alive = false;
    if (IsOpen())
        files_.InTurn(TDeviceActivity::Opening, [&] { alive = connection_->LineAlive(); });
    if (alive)
        return false;
    Open(request_);
    return true;
}

void TDeviceSession::Close()
{
    files_.Forget();
    connection_->Close();
    opened_ = false;
}

void TDeviceSession::RefuseAddress(const std::string& typed)
{
    Close();
    connection_->Log(TXModemServer::kUnableToOpen + typed);
    throw TDeviceError(TDeviceErrorKind::CannotOpen, TXModemServer::kUnableToOpen + typed);
}

void TDeviceSession::RaiseOpenFailure()
{
    const TFailureText text = DescribeOpenFailure(*connection_, ConnectionName(request_));
    throw TDeviceError(TDeviceErrorKind::CannotOpen, text.Cause, text.Hint);
}

TSessionStatus TDeviceSession::Status()
{
    TSessionStatus status;
    status.Tcp = connection_->IsTcp();
    if (opening_) {
        status.State = TSessionState::Opening;
        return status;
    }
    const bool usable = connection_->IsConnected(); // notices a device that hung up
    if (connection_->PortName().empty()) {
        status.State = opened_ ? TSessionState::Lost : TSessionState::Closed;
        return status;
    }
    status.Place = status.Tcp ? request_.Place : connection_->PortName();
    status.Version = connection_->Version();
    status.State = usable ? TSessionState::Connected : TSessionState::UpgradeMode;
    return status;
}

bool TDeviceSession::IsOpen() const
{
    return opened_ && !connection_->PortName().empty();
}

bool TDeviceSession::DeviceAnswered() const
{
    return connection_->AnswersSinceOpen() > 0;
}

void TDeviceSession::CheckUsable()
{
    if (Status().State != TSessionState::UpgradeMode)
        return;
    const TFailureText text = DescribeOpenFailure(*connection_, ConnectionName(request_));
    throw TDeviceError(TDeviceErrorKind::UpgradeMode, text.Cause, text.Hint);
}
