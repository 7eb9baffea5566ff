// The file list a drag offers: named from the start as promised, fetched
// once, on the first request after the drop, and a request that arrives
// while the fetch shows its progress gets nothing rather than starting a
// second fetch on the same line.

#include "app/FileUriList.h"
#include "ui/FileListMimeData.h"

#include <gtest/gtest.h>

namespace {

TEST(FileListMimeDataTest, ARequestDuringTheFetchGetsNothingAndTheFetchRunsOnce)
{
    int fetches = 0;
    QByteArray nested = "unset";
    TFileListMimeData* self = nullptr;
    TFileListMimeData data(
        {"/tmp/a folder"},
        [&] {
            ++fetches;
            // The target asks again while the progress dialog turns the event loop.
            nested = self->data(kUriListMime);
            return std::vector<std::string>{"/tmp/a folder"};
        },
        [] { return true; });
    self = &data;
    EXPECT_EQ(data.data(kUriListMime).toStdString(), UriListText({"/tmp/a folder"}));
    EXPECT_TRUE(nested.isEmpty());
    EXPECT_EQ(data.data(kGnomeCopiedFilesMime).toStdString(), GnomeCopiedFilesText({"/tmp/a folder"}));
    EXPECT_EQ(fetches, 1);
}

TEST(FileListMimeDataTest, WhileThePointerMovesThePromiseIsOfferedAndNothingIsFetched)
{
    int fetches = 0;
    bool dropped = false;
    TFileListMimeData data(
        {"/tmp/a.txt", "/tmp/b.bin"},
        [&] {
            ++fetches;
            return std::vector<std::string>{"/tmp/a.txt"}; // b.bin did not come
        },
        [&] { return dropped; });
    for (int motion = 0; motion < 3; ++motion)
        EXPECT_EQ(data.data(kUriListMime).toStdString(), UriListText({"/tmp/a.txt", "/tmp/b.bin"}));
    EXPECT_EQ(fetches, 0);
    // After the drop the target gets what arrived, never the promise.
    dropped = true;
    EXPECT_EQ(data.data(kUriListMime).toStdString(), UriListText({"/tmp/a.txt"}));
    EXPECT_EQ(data.data("text/plain"), QByteArray("/tmp/a.txt"));
    EXPECT_EQ(fetches, 1);
}

} // namespace
