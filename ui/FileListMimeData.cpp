#include "ui/FileListMimeData.h"

#include "app/FileUriList.h"

namespace {

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TFileListMimeData::TFileListMimeData(std::vector<std::string> paths) : paths_(std::move(paths))
{
}

TFileListMimeData::TFileListMimeData(TFetch fetch) : fetch_(std::move(fetch))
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
    if (!paths_)
        paths_ = fetch_();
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
