/*
 * Checks how lists of local paths become text and come back, in two forms: a list of URIs, and a
 * list headed by a copy or cut line. Writing is held to exact bytes, while reading accepts looser
 * spellings. A URI that names no local file raises TError.
 */
#include "app/FileUriList.h"

#include "platform/Error.h"

#include <gtest/gtest.h>

namespace {

using TPaths = std::vector<std::string>;

TEST(FileUriListTest, LocalPathsRoundTripThroughUris)
{
    // Unescaped, % would start an escape and # or ? would end the path.
    const TPaths paths = {"/tmp/a.txt", "/tmp/with space/é#%?.bin", "/x/\\back\\slash", "/"};
    EXPECT_EQ(FileUri("/tmp/with space/a#b"), "file:///tmp/with%20space/a%23b");
    for (const std::string& path : paths)
        EXPECT_EQ(LocalPathOfUri(FileUri(path)), path) << path;
    EXPECT_EQ(ParseUriList(UriListText(paths)), paths);
    EXPECT_EQ(ParseGnomeCopiedFiles(GnomeCopiedFilesText(paths)), paths);
}

TEST(FileUriListTest, WritesTheFormatsFileManagersRead)
{
    EXPECT_EQ(UriListText({"/a b", "/c"}), "file:///a%20b\r\nfile:///c\r\n");
    // Unlike the URI list, this form ends lines with a bare \n and has none after the last URI.
    EXPECT_EQ(GnomeCopiedFilesText({"/a b", "/c"}), "copy\nfile:///a%20b\nfile:///c");
}

TEST(FileUriListTest, ReadsWhatFileManagersWrite)
{
    EXPECT_EQ(ParseUriList("# from a file manager\r\nfile:///home/u/a.txt\r\n\r\n"
                           "FILE://localhost/home/u/b%2Ftxt\n  file:///c  \n"),
              (TPaths{"/home/u/a.txt", "/home/u/b/txt", "/c"}));
    EXPECT_EQ(ParseGnomeCopiedFiles("cut\nfile:///a\nfile:///b\n"), (TPaths{"/a", "/b"}));
    EXPECT_EQ(ParseGnomeCopiedFiles("copy\r\nfile:///a"), (TPaths{"/a"}));
    // Without copy or cut on the first line the text yields no paths, and no error.
    EXPECT_TRUE(ParseGnomeCopiedFiles("some text\nfile:///a").empty());
    EXPECT_TRUE(ParseGnomeCopiedFiles("").empty());
    EXPECT_TRUE(ParseUriList("").empty());
}

TEST(FileUriListTest, RefusesWhatIsNotALocalFile)
{
    for (const char* uri : {"http://example.org/a", "file://otherhost/a", "file:relative", "a.txt",
                            "file:///a%2", "file:///a%zz", "file:///a%00b", "smb://host/share/a"}) {
        EXPECT_THROW(LocalPathOfUri(uri), TError) << uri;
        // One bad entry refuses the whole list, even after a good one.
        EXPECT_THROW(ParseUriList(std::string("file:///ok\n") + uri), TError) << uri;
    }
}

} // namespace
