// The About box's texts: the version line and the link label's addresses.

#include "about/UrlAddress.h"
#include "about/VersionText.h"
#include "platform/Version.h"

#include <gtest/gtest.h>

// A version that does not parse is never shown in part: the text is either whole or dashes.
TEST(VersionText, VersionedAndUnversionedBuilds)
{
    struct Case {
        const char* version;
        const char* text;
    };
    // A missing build number reads as 0, so "3.4" ends in "Build 0". A letter, a fifth number, an
    // empty part, a number as large as 70000 or a minus sign each turn the whole text into dashes.
    const Case cases[] = {
        {"1.2.0.16", "Version 1 SubVer. 2 Build 16"}, // the third number is never shown
        {"1.1.0.0", "Version 1 SubVer. 1 Build 0"},
        {"3.4", "Version 3 SubVer. 4 Build 0"},
        {"", "-.-.-.-"}, // a build without a version
        {"1.2.x.4", "-.-.-.-"},
        {"1.2.3.4.5", "-.-.-.-"},
        {"1..3.4", "-.-.-.-"},
        {"70000.1.0.0", "-.-.-.-"},
        {"-1.2.3.4", "-.-.-.-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionText(c.version), c.text) << '"' << c.version << '"';
    // The call without an argument is compared with the build's own version text, so this line
    // holds whatever that version is.
    EXPECT_EQ(VersionText(), VersionText(LinkbenchVersion::kText));
}

TEST(UrlAddress, Composition)
{
    struct Case {
        TLabelType type;
        const char* url;
        const char* subject;
        const char* address;
    };
    // The type picks the prefix. Mail carries "?subject=" even when the subject is empty, and
    // hmCUSTOM adds no prefix, to a URL or to the caption.
    const Case cases[] = {
        {TLabelType::hmHTTP, "www.site.example", "", "http://www.site.example"},
        {TLabelType::hmHTTP, "", "", "http://Caption text"}, // empty URL: the caption
        {TLabelType::hmMAIL, "team@site.example", "", "mailto:team@site.example?subject="},
        {TLabelType::hmMAIL, "team@site.example", "Hello", "mailto:team@site.example?subject=Hello"},
        {TLabelType::hmFTP, "ftp.site.example", "", "ftp://ftp.site.example"},
        {TLabelType::hmNews, "news.site.example", "", "news://news.site.example"},
        {TLabelType::hmCUSTOM, "", "", "Caption text"},
        {TLabelType::hmCUSTOM, "file:///tmp/x", "", "file:///tmp/x"},
    };
    // The caption is the same in each row, so it can only turn up where the URL is empty.
    for (const Case& c : cases)
        EXPECT_EQ(ComposeAddress(c.type, c.url, "Caption text", c.subject), c.address);

    EXPECT_TRUE(OffersCopy(TLabelType::hmHTTP));
    EXPECT_TRUE(OffersCopy(TLabelType::hmMAIL));
    EXPECT_TRUE(OffersCopy(TLabelType::hmNews));
    EXPECT_FALSE(OffersCopy(TLabelType::hmFTP));
    EXPECT_FALSE(OffersCopy(TLabelType::hmCUSTOM));
}
