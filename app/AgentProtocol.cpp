/*
 * Turns agent messages into length-prefixed frames and back. EncodeFrame reserves four bytes, lets
 * std::visit pick the Put overload that writes the type byte and fields through TWriter, then
 * fills in the length. TakeFrame goes the other way: it waits for a whole frame, has Decode read
 * the fields through TReader, and drops the frame from the buffer. Each Put and its case in Decode
 * must handle the same fields in the same order, as the wire carries no field names. Limits are
 * checked in both directions, and each breach ends in Malformed.
 */
#include "app/AgentProtocol.h"

#include <cstring>
#include <type_traits>

using namespace AgentMessage;

namespace {

// The type byte of each message on the wire: fixed numbers, never the
// variant's order, so that adding a message changes no other.
enum class TFrameType : std::uint8_t {
    // Client messages are numbered from 1 and the agent's from 64, which leaves room for either
    // group to grow.
    Hello = 1,
    Attach = 2,
    Turn = 3,
    EndTurn = 4,
    Temp = 5,
    TempDone = 6,
    Detach = 7,
    Status = 8,
    Welcome = 64,
    Refused = 65,
    Waiting = 66,
    Attached = 67,
    AttachFailed = 68,
    Granted = 69,
    Wanted = 70,
    Changed = 71,
    StatusReply = 72,
};

// The highest bytes TReader accepts for these enums. A value added after either enumerator is
// refused on reading until its constant here names the new last one.
constexpr std::uint8_t kLastActivity = static_cast<std::uint8_t>(TDeviceActivity::Checking);
constexpr std::uint8_t kLastPriority = static_cast<std::uint8_t>(TTurnPriority::Background);

// Raised when encoding too, so a message of our own that breaks a limit fails here and yields no
// frame.
[[noreturn]] void Malformed(const std::string& why)
{
    throw TAgentProtocolError("The Linkbench agent's message is malformed: " + why);
}

class TWriter {
public:
    void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void Flag(bool value) { Byte(value ? 1 : 0); }
    void Word(std::uint32_t value)
    {
        // Lowest byte first, whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            Byte(static_cast<std::uint8_t>(value >> shift));
    }
    void Text(const std::string& text)
    {
        // Checked before the size is narrowed to 32 bits below, so the length written is the true
        // one.
        if (text.size() > kMaxText)
            Malformed("a text of " + std::to_string(text.size()) + " bytes is over " +
                      std::to_string(kMaxText));
        Word(static_cast<std::uint32_t>(text.size()));
        bytes_ += text;
    }
    void Texts(const std::vector<std::string>& texts)
    {
        if (texts.size() > kMaxItems)
            Malformed("a list of " + std::to_string(texts.size()) + " items is over " +
                      std::to_string(kMaxItems));
        Word(static_cast<std::uint32_t>(texts.size()));
        for (const std::string& text : texts)
            Text(text);
    }
    void Changes(const TDeviceChanges& changes)
    {
        Flag(changes.Everything);
        Texts(changes.Folders);
    }
    void Grant(const TTurnGrant& grant)
    {
        Flag(grant.OthersUsedLine);
        Changes(grant.Changes);
    }

    // A reference that can be changed: EncodeFrame patches the length into it and then moves the
    // string out, so the writer is spent afterwards.
    std::string& Bytes() { return bytes_; }

private:
    std::string bytes_;
};

// A cursor over bytes it does not own, which must stay in place while it reads. Each read first
// asks Need for its bytes, then moves data_ forward and left_ down by the same amount; the two
// must change together.
class TReader {
public:
    TReader(const char* data, std::size_t size) : data_(data), left_(size) { }

    std::uint8_t Byte()
    {
        Need(1);
        --left_;
        return static_cast<std::uint8_t>(*data_++);
    }
    bool Flag()
    {
        const std::uint8_t value = Byte();
        // Other values are refused instead of counting as true, so a reader that has lost its
        // place is more likely to notice.
        if (value > 1)
            Malformed("a yes-or-no field holds " + std::to_string(value));
        return value == 1;
    }
    std::uint32_t Word()
    {
        Need(4);
        std::uint32_t value = 0;
        // The inner cast matters where char is signed: a byte FF would otherwise widen to FFFFFFFF
        // and overwrite the higher bytes of the result.
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data_[i])) << (8 * i);
        data_ += 4;
        left_ -= 4;
        return value;
    }
    std::string Text()
    {
        const std::uint32_t size = Word();
        // The size comes from the other side, so it must pass both the limit and Need before a
        // string is built from it.
        if (size > kMaxText)
            Malformed("a text of " + std::to_string(size) + " bytes is over " + std::to_string(kMaxText));
        Need(size);
        std::string text(data_, size);
        data_ += size;
        left_ -= size;
        return text;
    }
    std::vector<std::string> Texts()
    {
        const std::uint32_t count = Word();
        if (count > kMaxItems)
            Malformed("a list of " + std::to_string(count) + " items is over " + std::to_string(kMaxItems));
        std::vector<std::string> texts;
        // Each item takes at least its 4 length bytes, so a count larger than the frame can hold
        // soon ends in Need's error.
        for (std::uint32_t i = 0; i < count; ++i)
            texts.push_back(Text());
        return texts;
    }
    TDeviceChanges Changes()
    {
        TDeviceChanges changes;
        // One read per statement keeps the order of TWriter::Changes: the flag, then the folders.
        changes.Everything = Flag();
        changes.Folders = Texts();
        return changes;
    }
    TTurnGrant Grant()
    {
        TTurnGrant grant;
        grant.OthersUsedLine = Flag();
        grant.Changes = Changes();
        return grant;
    }
    TDeviceActivity Activity()
    {
        const std::uint8_t value = Byte();
        // The byte is unsigned, so only the upper end needs a check.
        if (value > kLastActivity)
            Malformed("no activity is numbered " + std::to_string(value));
        return static_cast<TDeviceActivity>(value);
    }
    TTurnPriority Priority()
    {
        const std::uint8_t value = Byte();
        if (value > kLastPriority)
            Malformed("no priority is numbered " + std::to_string(value));
        return static_cast<TTurnPriority>(value);
    }
    TLineKind Kind()
    {
        const std::uint8_t value = Byte();
        // Compared with each kind by name because the kinds start at 1: a zero byte has to be
        // refused as well.
        if (value != static_cast<std::uint8_t>(TLineKind::Serial) &&
            value != static_cast<std::uint8_t>(TLineKind::Tcp))
            Malformed("no line kind is numbered " + std::to_string(value));
        return static_cast<TLineKind>(value);
    }

    // Call after the last field. Leftover bytes mean the two sides disagree about the message's
    // fields, so adding a field to an existing message makes a reader without it refuse the frame.
    void End() const
    {
        if (left_ != 0)
            Malformed(std::to_string(left_) + " bytes are left over");
    }

private:
    void Need(std::size_t count) const
    {
        // Compares without subtracting, so it cannot wrap; once it passes, taking count from left_
        // cannot go below zero.
        if (left_ < count)
            Malformed("it ends early");
    }

    const char* data_;
    std::size_t left_;
};

// One overload for each alternative of TAgentMessage, found by std::visit in EncodeFrame; an
// alternative without one does not compile.
void Put(TWriter& out, const Hello& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Hello));
    out.Word(m.Version);
    out.Text(m.Program);
}
void Put(TWriter& out, const Attach& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Attach));
    out.Byte(static_cast<std::uint8_t>(m.Kind));
    out.Text(m.Place);
    out.Byte(static_cast<std::uint8_t>(m.Activity));
    out.Byte(static_cast<std::uint8_t>(m.Priority));
}
void Put(TWriter& out, const Turn& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Turn));
    out.Byte(static_cast<std::uint8_t>(m.Activity));
    out.Byte(static_cast<std::uint8_t>(m.Priority));
}
void Put(TWriter& out, const EndTurn& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::EndTurn));
    // More than kMaxItems folders raise here, so a long list has to pass through FitToFrame before
    // it is put in the message.
    out.Changes(m.Changes);
    out.Flag(m.Broken);
}
void Put(TWriter& out, const Temp& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Temp));
    out.Text(m.Path);
}
void Put(TWriter& out, const TempDone& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::TempDone));
    out.Text(m.Path);
}
void Put(TWriter& out, const Detach& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Detach));
    out.Flag(m.Broken);
}
void Put(TWriter& out, const Status&)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Status));
}
void Put(TWriter& out, const Welcome& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Welcome));
    out.Text(m.AgentVersion);
}
void Put(TWriter& out, const Refused& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Refused));
    out.Text(m.Text);
}
void Put(TWriter& out, const Waiting& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Waiting));
    out.Text(m.Program);
    out.Byte(static_cast<std::uint8_t>(m.Activity));
}
void Put(TWriter& out, const Attached& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Attached));
    out.Grant(m.Grant);
}
void Put(TWriter& out, const AttachFailed& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::AttachFailed));
    // A signed number travels as its 32-bit pattern: -1 goes out as FF FF FF FF, and the cast in
    // Decode turns it back into -1.
    out.Word(static_cast<std::uint32_t>(m.SystemError));
    out.Text(m.Text);
}
void Put(TWriter& out, const Granted& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Granted));
    out.Grant(m.Grant);
}
void Put(TWriter& out, const Wanted&)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Wanted));
}
void Put(TWriter& out, const Changed& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::Changed));
    out.Changes(m.Changes);
}
void Put(TWriter& out, const StatusReply& m)
{
    out.Byte(static_cast<std::uint8_t>(TFrameType::StatusReply));
    out.Texts(m.Lines);
}

// Reads the type byte, then that message's fields in the order its Put wrote them. It does not
// check that the frame is used up; TakeFrame calls End for that.
TAgentMessage Decode(TReader& in)
{
    // There is no default case, so a compiler can warn of a type left out. A byte that matches no
    // case, such as 0 or 9, falls through to Malformed below.
    switch (static_cast<TFrameType>(in.Byte())) {
    case TFrameType::Hello: {
        Hello m;
        m.Version = in.Word();
        m.Program = in.Text();
        return m;
    }
    case TFrameType::Attach: {
        Attach m;
        m.Kind = in.Kind();
        m.Place = in.Text();
        m.Activity = in.Activity();
        m.Priority = in.Priority();
        return m;
    }
    case TFrameType::Turn: {
        Turn m;
        m.Activity = in.Activity();
        m.Priority = in.Priority();
        return m;
    }
    case TFrameType::EndTurn: {
        EndTurn m;
        m.Changes = in.Changes();
        m.Broken = in.Flag();
        return m;
    }
    case TFrameType::Temp:
        return Temp{in.Text()};
    case TFrameType::TempDone:
        return TempDone{in.Text()};
    case TFrameType::Detach:
        return Detach{in.Flag()};
    case TFrameType::Status:
        return Status{};
    case TFrameType::Welcome:
        return Welcome{in.Text()};
    case TFrameType::Refused:
        return Refused{in.Text()};
    case TFrameType::Waiting: {
        Waiting m;
        m.Program = in.Text();
        m.Activity = in.Activity();
        return m;
    }
    case TFrameType::Attached:
        return Attached{in.Grant()};
    case TFrameType::AttachFailed: {
        AttachFailed m;
        m.SystemError = static_cast<std::int32_t>(in.Word());
        m.Text = in.Text();
        return m;
    }
    case TFrameType::Granted:
        return Granted{in.Grant()};
    case TFrameType::Wanted:
        return Wanted{};
    case TFrameType::Changed:
        return Changed{in.Changes()};
    case TFrameType::StatusReply:
        return StatusReply{in.Texts()};
    }
    Malformed("its type is unknown");
}

} // namespace

TDeviceChanges FitToFrame(TDeviceChanges changes)
{
    // Exactly 1024 folders are still named; with 1025 the names are dropped and Everything is set
    // instead.
    if (changes.Folders.size() > kMaxItems)
        return {true, {}};
    return changes;
}

std::string EncodeFrame(const TAgentMessage& message)
{
    TWriter out;
    out.Word(0); // the length, filled in below
    std::visit([&out](const auto& m) { Put(out, m); }, message);
    std::string& frame = out.Bytes();
    // Counts the type and the fields but not the length itself. Welcome with the text "1.0" is 1 +
    // 4 + 3 = 8, so the frame is 12 bytes and begins 08 00 00 00 40.
    const std::size_t length = frame.size() - 4;
    // The limits on texts and lists bound only the parts; the sum is checked here.
    if (length > kMaxFrame)
        Malformed("a frame of " + std::to_string(length) + " bytes is over " + std::to_string(kMaxFrame));
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<char>(length >> (8 * i));
    // The frame is a reference to the writer's member, so a plain return would copy it.
    return std::move(frame);
}

// Takes one frame a call. The buffer may hold several, so call again until it returns nothing.
std::optional<TAgentMessage> TakeFrame(std::string& buffer)
{
    if (buffer.size() < 4)
        return std::nullopt;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer[i])) << (8 * i);
    if (length > kMaxFrame)
        Malformed("a frame of " + std::to_string(length) + " bytes is over " + std::to_string(kMaxFrame));
    if (length == 0)
        Malformed("a frame has no type");
    // The buffer has at least 4 bytes here, so the subtraction cannot wrap.
    if (buffer.size() - 4 < length)
        return std::nullopt;
    // The reader sees this frame alone, so a wrong length inside it cannot reach into the next
    // one.
    TReader in(buffer.data() + 4, length);
    TAgentMessage message = Decode(in);
    in.End();
    // Reached only when decoding succeeded: after an error the bad frame is still at the front and
    // would raise again. The message holds its own copies of the texts, so erasing does not touch
    // them.
    buffer.erase(0, 4 + std::size_t(length));
    return message;
}
