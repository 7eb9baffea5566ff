#include "ui/FileListMimeData.h"

#include "app/FileUriList.h"

#include <QPointer>

namespace {

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TFileListMimeData::TFileListMimeData(std::vector<std::string> paths) : paths_(std::move(paths))
{
}

TFileListMimeData::TFileListMimeData(std::vector<std::string> promised, TFetch fetch, TDropped dropped)
    : promised_(std::move(promised)), fetch_(std::move(fetch)), dropped_(std::move(dropped))
{
}

QStringList TFileListMimeData::formats() const
{
    return {kUriListMime, kGnomeCopiedFilesMime, kKdeCutSelectionMime, "text/plain;charset=utf-8",
            "text/plain"};
}

bool TFileListMimeData::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

const std::vector<std::string>& TFileListMimeData::Paths() const
{
    static const std::vector<std::string> kNone;
    if (paths_)
        return *paths_;
    // While the pointer moves the target only looks: the promise does.
    if (!dropped_())
        return promised_;
    // The fetch shows its progress, and a drop target's further requests
    // arrive meanwhile: they get nothing rather than a second fetch on the
    // same line, and the drag may even end (and this data go) before it is
    // over.
    if (fetching_)
        return kNone;
    const QPointer<const QObject> alive(this);
    fetching_ = true;
    std::vector<std::string> paths;
    try {
        paths = fetch_();
    } catch (...) {
        if (alive)
            fetching_ = false;
        throw;
    }
    if (!alive)
        return kNone;
    fetching_ = false;
    paths_ = std::move(paths);
    return *paths_;
}

QVariant TFileListMimeData::retrieveData(const QString& mimeType, QMetaType) const
{
    if (mimeType == kKdeCutSelectionMime)
        return QByteArray("0");
    if (mimeType == kUriListMime)
        return Bytes(UriListText(Paths()));
    if (mimeType == kGnomeCopiedFilesMime)
        return Bytes(GnomeCopiedFilesText(Paths()));
    if (mimeType.startsWith("text/plain")) {
        QStringList lines;
        for (const std::string& path : Paths())
            lines << QString::fromStdString(path);
        return lines.join('\n');
    }
    return {};
}

std::vector<std::string> DroppedFiles(const QMimeData& data)
{
    if (data.hasFormat(kUriListMime))
        return ParseUriList(data.data(kUriListMime).toStdString());
    if (data.hasFormat(kGnomeCopiedFilesMime))
        return ParseGnomeCopiedFiles(data.data(kGnomeCopiedFilesMime).toStdString());
    return {};
}
