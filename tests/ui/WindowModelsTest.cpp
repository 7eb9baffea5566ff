// The main window's two models without a window: the tree of device folders
// and the file list with the order it is sorted in.

#include "app/FileUriList.h"
#include "ui/DeviceTreeModel.h"
#include "ui/FileListMimeData.h"
#include "ui/FileListModel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TNames = std::vector<std::string>;

QStringList ChildNames(const QAbstractItemModel& model, const QModelIndex& node)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(node); ++row)
        names << model.index(row, 0, node).data().toString();
    return names;
}

class DeviceTreeModelTest : public ::testing::Test {
protected:
    TNames fetched_;
    TDeviceTreeModel tree_{"Orvane Tessel", QIcon(), [this](const std::string& path) {
                               return new TFileListMimeData(
                                   {},
                                   [this, path] {
                                       fetched_.push_back(path);
                                       return TNames{"/tmp/" + path};
                                   },
                                   [] { return true; });
                           }};
};

TEST_F(DeviceTreeModelTest, AFolderGetsANodeForEachFolderOfItsListingNotShownYet)
{
    const QModelIndex root = tree_.Root();
    EXPECT_EQ(root.data().toString(), "Orvane Tessel");
    EXPECT_EQ(tree_.rowCount(), 1);
    tree_.AddFolders(root, {"A", "B", "B", "c"});
    EXPECT_EQ(ChildNames(tree_, root), (QStringList{"A", "B", "c"}));
    // Listed again, nothing is doubled; names compare exactly.
    tree_.AddFolders(root, {"a", "B", "D"});
    EXPECT_EQ(ChildNames(tree_, root), (QStringList{"A", "B", "c", "a", "D"}));
}

TEST_F(DeviceTreeModelTest, NodesKnowTheirDevicePathsAndTheDevicesBytes)
{
    const QModelIndex root = tree_.Root();
    tree_.AddFolders(root, {"DIR1", "caf\xe9"});
    const QModelIndex dir = tree_.index(0, 0, root);
    tree_.AddFolders(dir, {"SUB"});
    EXPECT_EQ(tree_.PathOf(root), "\\");
    EXPECT_EQ(tree_.PathOf(dir), "\\DIR1");
    EXPECT_EQ(tree_.PathOf(tree_.index(0, 0, dir)), "\\DIR1\\SUB");
    EXPECT_EQ(tree_.PathOf({}), "");
    const QModelIndex odd = tree_.index(1, 0, root);
    EXPECT_EQ(odd.data(TDeviceTreeModel::RawNameRole).toByteArray(), QByteArray("caf\xe9"));
    EXPECT_EQ(tree_.PathOf(odd), "\\caf\xe9");
}

TEST_F(DeviceTreeModelTest, AFolderNeverListedIsFetchedWhenOpenedAndAClearedOneAgain)
{
    const QModelIndex root = tree_.Root();
    QSignalSpy wanted(&tree_, &TDeviceTreeModel::folderWanted);
    EXPECT_TRUE(tree_.hasChildren(root));
    EXPECT_TRUE(tree_.canFetchMore(root));
    tree_.fetchMore(root);
    ASSERT_EQ(wanted.count(), 1);
    EXPECT_EQ(wanted.at(0).at(0).toModelIndex(), root);

    tree_.AddFolders(root, {"DIR1", "EMPTY"});
    EXPECT_FALSE(tree_.canFetchMore(root));
    tree_.fetchMore(root);
    EXPECT_EQ(wanted.count(), 1);
    const QModelIndex empty = tree_.index(1, 0, root);
    tree_.AddFolders(empty, {});
    EXPECT_FALSE(tree_.hasChildren(empty)); // listed, and no folders in it

    tree_.Clear(root);
    EXPECT_EQ(tree_.rowCount(root), 0);
    EXPECT_FALSE(tree_.Listed(root));
    EXPECT_TRUE(tree_.canFetchMore(root));
}

TEST_F(DeviceTreeModelTest, AFolderDraggedOutIsFetchedOnRequestAndTheRootIsNoFolderToDrag)
{
    const QModelIndex root = tree_.Root();
    tree_.AddFolders(root, {"DIR1"});
    EXPECT_EQ(tree_.mimeData({root}), nullptr);
    EXPECT_FALSE(tree_.flags(root) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> data(tree_.mimeData({tree_.index(0, 0, root)}));
    ASSERT_TRUE(data);
    EXPECT_TRUE(fetched_.empty());
    EXPECT_EQ(data->data(kUriListMime).toStdString(), UriListText({"/tmp/\\DIR1"}));
    EXPECT_EQ(fetched_, TNames{"\\DIR1"});
}

class FileListModelTest : public ::testing::Test {
protected:
    void SetUp() override { order_.setSourceModel(&list_); }

    QStringList Shown() const
    {
        QStringList names;
        for (int row = 0; row < order_.rowCount(); ++row)
            names << order_.index(row, 0).data().toString();
        return names;
    }

    std::vector<std::vector<TSelectedFile>> fetches_;
    TFileListModel list_{std::vector<QIcon>(12), [this](const std::vector<TSelectedFile>& files) {
                             return new TFileListMimeData(
                                 {},
                                 [this, files] {
                                     fetches_.push_back(files);
                                     TNames paths;
                                     for (const TSelectedFile& file : files)
                                         paths.push_back("/tmp/" + file.Name);
                                     return paths;
                                 },
                                 [] { return true; });
                         }};
    TFileListOrder order_;
};

TEST_F(FileListModelTest, NamesSortNaturallyAndSizesAsNumbersAndTheDevicesOrderComesBack)
{
    list_.SetRows({{"file10.txt", 3, TEntryKind::File},
                   {"b.bin", 1025, TEntryKind::File},
                   {"File9.txt", 200, TEntryKind::File},
                   {"a.txt", 5, TEntryKind::File},
                   {"c.txt", 5, TEntryKind::File}});
    const QStringList device{"file10.txt", "b.bin", "File9.txt", "a.txt", "c.txt"};
    EXPECT_EQ(Shown(), device);
    order_.sort(TFileListModel::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"a.txt", "b.bin", "c.txt", "File9.txt", "file10.txt"}));
    order_.sort(TFileListModel::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"file10.txt", "a.txt", "c.txt", "File9.txt", "b.bin"}));
    order_.sort(TFileListModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"b.bin", "File9.txt", "c.txt", "a.txt", "file10.txt"}));
    order_.sort(-1);
    EXPECT_EQ(Shown(), device);
}

TEST_F(FileListModelTest, ARowShowsTheNameTheByteCountAndTheReadableSize)
{
    list_.SetRows({{"b.bin", 1025, TEntryKind::File}, {"odd\xff", 0, TEntryKind::Special}});
    EXPECT_EQ(list_.headerData(0, Qt::Horizontal).toString(), "Files");
    EXPECT_EQ(list_.headerData(1, Qt::Horizontal).toString(), "Size");
    EXPECT_EQ(list_.index(0, 1).data().toString(), "1025");
    EXPECT_EQ(list_.index(0, 1).data(Qt::ToolTipRole).toString(), "1.0 KiB");
    EXPECT_EQ(list_.index(0, 0).data(Qt::ToolTipRole).toString(), "b.bin");
    EXPECT_EQ(list_.index(1, 0).data(TFileListModel::RawNameRole).toByteArray(), QByteArray("odd\xff"));
    EXPECT_TRUE(list_.flags(list_.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(list_.flags(list_.index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(FileListModelTest, AnEditedNameIsAnnouncedAndTakenOnlyOnceTheDeviceRenamedIt)
{
    list_.SetRows({{"a.txt", 5, TEntryKind::File}});
    QSignalSpy edited(&list_, &TFileListModel::nameEdited);
    EXPECT_FALSE(list_.setData(list_.index(0, 0), "a.txt")); // the same name: nothing to do
    EXPECT_TRUE(order_.setData(order_.index(0, 0), "b.txt"));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toInt(), 0);
    EXPECT_EQ(edited.at(0).at(1).toString(), "b.txt");
    EXPECT_EQ(list_.index(0, 0).data().toString(), "a.txt");
    list_.SetName(0, "b.txt");
    EXPECT_EQ(list_.index(0, 0).data().toString(), "b.txt");
}

TEST_F(FileListModelTest, DropsAreTakenOnlyWhenAcceptedAndNeverTheProgramsOwn)
{
    list_.SetRows({{"a.txt", 5, TEntryKind::File}, {"b.bin", 1025, TEntryKind::File}});
    QMimeData local;
    local.setData(kUriListMime, QByteArray::fromStdString(UriListText({"/tmp/one.txt"})));
    EXPECT_FALSE(list_.canDropMimeData(&local, Qt::CopyAction, -1, -1, {}));
    list_.SetAcceptsDrops(true);
    EXPECT_TRUE(list_.canDropMimeData(&local, Qt::CopyAction, -1, -1, {}));

    QSignalSpy dropped(&list_, &TFileListModel::filesDropped);
    ASSERT_TRUE(order_.dropMimeData(&local, Qt::CopyAction, -1, -1, {}));
    EXPECT_EQ(dropped.count(), 0); // once the drop has ended
    ASSERT_TRUE(dropped.wait(5000));
    EXPECT_EQ(dropped.at(0).at(0).value<TNames>(), TNames{"/tmp/one.txt"});

    // The list's own files, dragged in the order shown, are fetched on
    // request; while they are dragged nothing is dropped, and they never are.
    order_.sort(TFileListModel::SizeColumn, Qt::DescendingOrder);
    std::unique_ptr<QMimeData> own(
        order_.mimeData({order_.index(1, 0), order_.index(0, 0), order_.index(0, 1)}));
    ASSERT_TRUE(own);
    EXPECT_TRUE(fetches_.empty());
    EXPECT_FALSE(list_.canDropMimeData(&local, Qt::CopyAction, -1, -1, {}));
    EXPECT_FALSE(list_.canDropMimeData(own.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_EQ(own->data(kUriListMime).toStdString(), UriListText({"/tmp/b.bin", "/tmp/a.txt"}));
    ASSERT_EQ(fetches_.size(), 1u);
    own.reset();
    EXPECT_TRUE(list_.canDropMimeData(&local, Qt::CopyAction, -1, -1, {}));
    TFileListMimeData program(std::vector<std::string>{"/tmp/x"});
    EXPECT_FALSE(list_.canDropMimeData(&program, Qt::CopyAction, -1, -1, {}));

    QMimeData text;
    text.setText("one.txt");
    EXPECT_FALSE(list_.canDropMimeData(&text, Qt::CopyAction, -1, -1, {}));
}

} // namespace
