// The file list a drag offers: fetched once, on the drop target's first
// request, and a request that arrives while the fetch shows its progress gets
// nothing rather than starting a second fetch on the same line.

#include "app/FileUriList.h"
#include "ui/FileListMimeData.h"

#include <gtest/gtest.h>

namespace {

TEST(FileListMimeDataTest, ARequestDuringTheFetchGetsNothingAndTheFetchRunsOnce)
{
    int fetches = 0;
    QByteArray nested = "unset";
    TFileListMimeData* self = nullptr;
    TFileListMimeData data([&] {
        ++fetches;
        // The target asks again while the progress dialog turns the event loop.
        nested = self->data(kUriListMime);
        return std::vector<std::string>{"/tmp/a folder"};
    });
    self = &data;
    EXPECT_EQ(data.data(kUriListMime).toStdString(), UriListText({"/tmp/a folder"}));
    EXPECT_TRUE(nested.isEmpty());
    EXPECT_EQ(data.data(kGnomeCopiedFilesMime).toStdString(), GnomeCopiedFilesText({"/tmp/a folder"}));
    EXPECT_EQ(fetches, 1);
}

} // namespace
