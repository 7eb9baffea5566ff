// The one rule for what a key command can carry, which both the keyboard
// window and "linkbench key" follow.

#include "app/KeyCode.h"

#include "platform/Error.h"
#include "tests/support/ErrorMessage.h"

#include <gtest/gtest.h>

TEST(KeyCodeTest, TheDeviceTakesEveryCharacterOfSixteenBits)
{
    const struct {
        std::uint32_t code;
        const char* refusal; // empty: sent as it is
    } cases[] = {
        {0, ""},
        {8, ""},  // Backspace
        {27, ""}, // Esc
        {'a', ""},
        {0xE9, ""},   // é, as the memo typed it
        {0x100, ""},  // beyond one byte, as the window's own message carries
        {0x20AC, ""}, // €
        {0xD7FF, ""},
        {0xD800, "The device has no key for U+D800: it takes characters from U+0000 to U+FFFF"},
        {0xDFFF, "The device has no key for U+DFFF: it takes characters from U+0000 to U+FFFF"},
        {0xE000, ""},
        {0xFFFF, ""},
        {0x10000, "The device has no key for U+10000: it takes characters from U+0000 to U+FFFF"},
        {0x1F600, "The device has no key for U+1F600: it takes characters from U+0000 to U+FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(IsKeyCode(c.code), *c.refusal == '\0');
        EXPECT_EQ(Message([&] { CheckKeyCode(c.code); }), *c.refusal ? c.refusal : "(nothing raised)");
    }
}
