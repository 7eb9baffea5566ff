/*
 * Pins down the bytes that programs and agent exchange, and the limits both hold to. Small helpers
 * build the expected bytes by hand, without the encoder, so an error made alike in EncodeFrame and
 * TakeFrame still shows. Messages are sent round through both, compared with fixed bytes, broken
 * in one way at a time and pushed to and past the limits. The last test covers the words that tell
 * a user what the device is doing.
 */
#include "app/AgentProtocol.h"

#include <gtest/gtest.h>

using namespace AgentMessage;

namespace {

// Lowest byte first: 0x01020304 becomes 04 03 02 01.
std::string Le32(std::uint32_t value)
{
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>(value >> shift);
    return bytes;
}

// The length counts the body and not its own four bytes, so a body of the single byte 09 gives 01
// 00 00 00 09.
std::string Framed(const std::string& body)
{
    return Le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string Text(const std::string& text)
{
    return Le32(static_cast<std::uint32_t>(text.size())) + text;
}

TDeviceChanges SomeChanges()
{
    TDeviceChanges changes;
    // The length 9 is given because the name has a zero byte inside, where a plain literal would
    // end. It checks that texts travel by length and not up to a terminator.
    changes.Folders = {"\\", "\\PICS", std::string("\\with\0nul", 9)};
    return changes;
}

// One of every message, with fields away from their defaults.
std::vector<TAgentMessage> EveryMessage()
{
    TTurnGrant grant;
    grant.OthersUsedLine = true;
    grant.Changes = SomeChanges();
    TDeviceChanges everything;
    everything.Everything = true;
    return {
        Hello{7, "LinkbenchPc"},
        Attach{TLineKind::Tcp, "127.0.0.1:46601", TDeviceActivity::Checking, TTurnPriority::Background},
        Turn{TDeviceActivity::Copying, TTurnPriority::Person},
        EndTurn{SomeChanges(), true},
        EndTurn{everything, false},
        Temp{"/home/u/.file.part"},
        TempDone{"/home/u/.file.part"},
        Detach{true},
        Status{},
        Welcome{"1.1.0.0"},
        Refused{"no"},
        Waiting{"linkbench mount", TDeviceActivity::Sending},
        Attached{grant},
        AttachFailed{-16, "busy"},
        Granted{TTurnGrant{}},
        Wanted{},
        Changed{SomeChanges()},
        StatusReply{{"one", "", "three"}},
        StatusReply{},
    };
}

} // namespace

TEST(AgentProtocol, EveryMessageComesBackAsItWentOneByteAtATime)
{
    for (const TAgentMessage& message : EveryMessage()) {
        const std::string frame = EncodeFrame(message);
        std::string buffer;
        std::optional<TAgentMessage> taken;
        for (const char byte : frame) {
            // Checked before each byte is added, so a frame taken too early shows up at the next
            // byte.
            ASSERT_FALSE(taken) << "taken before the frame was all in";
            buffer += byte;
            taken = TakeFrame(buffer);
        }
        ASSERT_TRUE(taken);
        EXPECT_TRUE(buffer.empty());
        EXPECT_EQ(taken->index(), message.index());
        // Encoding the result again compares all the fields that travel, without needing an
        // equality operator for each message.
        EXPECT_EQ(EncodeFrame(*taken), frame) << "message " << message.index();
    }
}

TEST(AgentProtocol, FieldsLandWhereTheyWereAndFramesFollowOneAnother)
{
    std::string buffer =
        EncodeFrame(Attach{TLineKind::Tcp, "host:1", TDeviceActivity::Keys, TTurnPriority::Background}) +
        EncodeFrame(Waiting{"LinkbenchPc", TDeviceActivity::Renaming}) + "\x05";
    // Takes the first frame off the front of the buffer, so the next call finds Waiting there.
    const auto attach = std::get<Attach>(*TakeFrame(buffer));
    EXPECT_EQ(attach.Kind, TLineKind::Tcp);
    EXPECT_EQ(attach.Place, "host:1");
    EXPECT_EQ(attach.Activity, TDeviceActivity::Keys);
    EXPECT_EQ(attach.Priority, TTurnPriority::Background);
    const auto waiting = std::get<Waiting>(*TakeFrame(buffer));
    EXPECT_EQ(waiting.Program, "LinkbenchPc");
    EXPECT_EQ(waiting.Activity, TDeviceActivity::Renaming);
    EXPECT_EQ(buffer, "\x05") << "the next frame's first byte stays";
    // A single byte is not yet a whole length, so there is no frame and no error either.
    EXPECT_FALSE(TakeFrame(buffer));

    buffer = EncodeFrame(AttachFailed{-3, "x"});
    EXPECT_EQ(std::get<AttachFailed>(*TakeFrame(buffer)).SystemError, -3) << "a negative number survives";
}

TEST(AgentProtocol, TheWireIsLittleEndianWithALengthTypeAndFields)
{
    // The body is 1 byte of type, 4 of number, 4 of text length and 2 of text, so the frame opens
    // with the length 11.
    EXPECT_EQ(EncodeFrame(Hello{1, "ab"}), Framed(std::string("\x01", 1) + Le32(1) + Text("ab")));
    TTurnGrant grant;
    grant.OthersUsedLine = true;
    grant.Changes.Folders = {"\\A"};
    // After the type come OthersUsedLine as 1, Everything as 0, the count of folders and then each
    // folder as a text. The explicit 3 keeps the zero byte in the string.
    EXPECT_EQ(EncodeFrame(Attached{grant}), Framed(std::string("\x43\x01\x00", 3) + Le32(1) + Text("\\A")));
}

TEST(AgentProtocol, MalformedFramesAreRefused)
{
    // A correct start of a Hello, its type and number, to which cases below add a text that is
    // wrong in one way.
    const std::string hello = std::string("\x01", 1) + Le32(1);
    const struct {
        const char* what;
        std::string frame;
    } cases[] = {
        {"no type", Framed("")},
        {"a length over the limit", Le32(kMaxFrame + 1)},
        {"unknown type", Framed("\x09")},
        {"unknown type 0", Framed(std::string("\x00", 1))},
        {"short: a word cut off", Framed(std::string("\x01\x01\x00", 3))},
        {"short: a text cut off", Framed(hello + Le32(5) + "abc")},
        {"bytes left over", Framed(hello + Text("x") + "!")},
        {"bytes left over a message without fields", Framed(std::string("\x46\x00", 2))},
        {"text over kMaxText", Framed(hello + Le32(kMaxText + 1) + std::string(kMaxText + 1, 'x'))},
        {"list over kMaxItems",
         Framed(std::string("\x48", 1) + Le32(kMaxItems + 1) + std::string(4 * (kMaxItems + 1), '\0'))},
        {"bad line kind", Framed(std::string("\x02\x03", 2) + Text("p") + std::string("\x00\x00", 2))},
        {"bad line kind 0", Framed(std::string("\x02\x00", 2) + Text("p") + std::string("\x00\x00", 2))},
        {"bad activity", Framed(std::string("\x03\x0b\x00", 3))},
        {"bad priority", Framed(std::string("\x03\x00\x02", 3))},
        {"bad yes-or-no", Framed(std::string("\x07\x02", 2))},
        {"bad yes-or-no in changes", Framed(std::string("\x47\x02", 2) + Le32(0))},
    };
    for (const auto& c : cases) {
        // TakeFrame changes the buffer it is given, and the cases are const, so each one is tried
        // on a copy.
        std::string buffer = c.frame;
        EXPECT_THROW(TakeFrame(buffer), TAgentProtocolError) << c.what;
    }
    // A length over the limit is refused before the frame could come in.
    std::string lengthOnly = Le32(kMaxFrame + 1);
    EXPECT_THROW(TakeFrame(lengthOnly), TAgentProtocolError);
}

TEST(AgentProtocol, TheLimitsHoldExactlyOnBothSides)
{
    // At the limits: accepted.
    StatusReply full;
    // Empty lines cost only their four length bytes, so this tests the limit on the count alone.
    full.Lines.assign(kMaxItems, "");
    std::string buffer = EncodeFrame(full);
    EXPECT_EQ(std::get<StatusReply>(*TakeFrame(buffer)).Lines.size(), kMaxItems);
    buffer = EncodeFrame(Refused{std::string(kMaxText, 'r')});
    EXPECT_EQ(std::get<Refused>(*TakeFrame(buffer)).Text.size(), kMaxText);

    // Past them: the sender refuses to make what the other side would refuse.
    full.Lines.push_back("");
    EXPECT_THROW(EncodeFrame(full), TAgentProtocolError);
    EXPECT_THROW(EncodeFrame(Temp{std::string(kMaxText + 1, 't')}), TAgentProtocolError);
    StatusReply heavy;
    // Each text is within its own limit and only the sum is too large. The division rounds down,
    // so one more text always passes the limit: with 10 and 3 it would be 4 texts, 12 in all.
    heavy.Lines.assign(kMaxFrame / kMaxText + 1, std::string(kMaxText, 'h'));
    EXPECT_THROW(EncodeFrame(heavy), TAgentProtocolError) << "a frame over kMaxFrame";
}

TEST(LineTurns, WaitingTextSaysWhatTheDeviceDoesAndForWhom)
{
    EXPECT_EQ(WaitingText(TDeviceActivity::Copying, "LinkbenchPc"),
              "waiting: the device is copying for LinkbenchPc");
    const struct {
        TDeviceActivity activity;
        const char* text;
    } cases[] = {
        {TDeviceActivity::Opening, "opening the connection"},
        {TDeviceActivity::Listing, "listing"},
        {TDeviceActivity::Copying, "copying"},
        {TDeviceActivity::Sending, "receiving files"},
        {TDeviceActivity::Deleting, "deleting"},
        {TDeviceActivity::Renaming, "renaming"},
        {TDeviceActivity::Screen, "capturing its screen"},
        {TDeviceActivity::Keys, "typing keys"},
        {TDeviceActivity::Stopping, "stopping its server"},
        {TDeviceActivity::Upgrading, "upgrading its system"},
        {TDeviceActivity::Checking, "being checked"},
    };
    // The words take the device's side, so the activity Sending reads "receiving files".
    for (const auto& c : cases)
        EXPECT_EQ(ActivityText(c.activity), c.text);
}
