#pragma once
// What the programs of one user and their agent say to each other over the
// agent's socket. Each message is a frame: its length (4 bytes, little
// endian, counting what follows; at most kMaxFrame), its type (1 byte), then
// its fields in order: integers of 1 or 4 bytes (little endian), strings as a
// 4-byte length and the bytes (at most kMaxText), lists as a 4-byte count (at
// most kMaxItems) and the items. A frame is outside input on both sides:
// anything longer, shorter, of an unknown type or with bytes left over is
// refused with TAgentProtocolError, and the connection is closed.
//
// A client begins with Hello; the agent answers Welcome or Refused (another
// protocol version, another user). Then:
//   Attach      -> Waiting* then Attached (with the line's descriptor, the
//                  turn held) or AttachFailed
//   Turn        -> Waiting* then Granted (the turn held)
//   EndTurn, Temp, TempDone, Detach: no answer
//   Status      -> StatusReply
// The agent also sends, unasked: Wanted (to the holder of a turn, once a turn,
// when another client waits for the line) and Changed (to the other clients
// attached to a line, when a turn ends with changes).

#include "app/LineTurns.h"
#include "platform/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

inline constexpr std::uint32_t kAgentProtocolVersion = 1;
inline constexpr std::uint32_t kMaxFrame = 256 * 1024;
inline constexpr std::uint32_t kMaxText = 4096;
inline constexpr std::uint32_t kMaxItems = 1024;

class TAgentProtocolError : public TError {
public:
    using TError::TError;
};

enum class TLineKind : std::uint8_t { Serial = 1, Tcp = 2 };

// Changes as one frame can name them: more folders than that say every
// listing may be wrong.
TDeviceChanges FitToFrame(TDeviceChanges changes);

namespace AgentMessage {

// Client -> agent.
struct Hello {
    std::uint32_t Version = kAgentProtocolVersion;
    std::string Program; // "linkbench", "LinkbenchPc", "linkbench mount"
};
struct Attach {
    TLineKind Kind = TLineKind::Serial;
    std::string Place; // the port's path, or "host:port"
    TDeviceActivity Activity = TDeviceActivity::Opening;
    TTurnPriority Priority = TTurnPriority::Person;
};
struct Turn {
    TDeviceActivity Activity = TDeviceActivity::Listing;
    TTurnPriority Priority = TTurnPriority::Person;
};
struct EndTurn {
    TDeviceChanges Changes;
    bool Broken = false; // the line is out of step (see TLineSource::Closed)
};
struct Temp { // a file this client writes in its turn, removed if it dies first
    std::string Path;
};
struct TempDone {
    std::string Path;
};
struct Detach {
    bool Broken = false;
};
struct Status { };

// Agent -> client.
struct Welcome {
    std::string AgentVersion; // the program's version text
};
struct Refused {
    std::string Text;
};
struct Waiting {
    std::string Program; // the holder's
    TDeviceActivity Activity = TDeviceActivity::Listing;
};
struct Attached { // the descriptor travels with this frame
    TTurnGrant Grant;
};
struct AttachFailed {
    std::int32_t SystemError = 0; // errno, 0 when Text alone says it
    std::string Text;
};
struct Granted {
    TTurnGrant Grant;
};
struct Wanted { };
struct Changed {
    TDeviceChanges Changes;
};
struct StatusReply {
    std::vector<std::string> Lines;
};

} // namespace AgentMessage

using TAgentMessage =
    std::variant<AgentMessage::Hello, AgentMessage::Attach, AgentMessage::Turn, AgentMessage::EndTurn,
                 AgentMessage::Temp, AgentMessage::TempDone, AgentMessage::Detach, AgentMessage::Status,
                 AgentMessage::Welcome, AgentMessage::Refused, AgentMessage::Waiting, AgentMessage::Attached,
                 AgentMessage::AttachFailed, AgentMessage::Granted, AgentMessage::Wanted,
                 AgentMessage::Changed, AgentMessage::StatusReply>;

// The frame of message, length first.
std::string EncodeFrame(const TAgentMessage& message);

// Takes the first whole frame off the front of buffer (bytes received so far)
// and decodes it; nothing, and buffer untouched, while the frame is not all
// in. Raises TAgentProtocolError for a malformed frame (a length over
// kMaxFrame raises as soon as the 4 length bytes are in).
std::optional<TAgentMessage> TakeFrame(std::string& buffer);
