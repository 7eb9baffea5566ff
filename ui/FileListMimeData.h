#pragma once
// Local files offered to the desktop's file managers, on the clipboard or in a
// drag: text/uri-list, GNOME's copied files ("copy") and KDE's cut marker
// (not cut), plus the paths as plain text. A drag out of the device list
// offers files that are not here yet: they are fetched when a drop target
// first asks for the data, not when the drag starts.

#include <QMimeData>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TFileListMimeData : public QMimeData {
    Q_OBJECT
public:
    // Produces the files' local paths on first request; nothing when they did
    // not all arrive (the data then names the ones that did).
    using TFetch = std::function<std::vector<std::string>()>;

    // Files that are here already.
    explicit TFileListMimeData(std::vector<std::string> paths);
    // Files fetched on first request.
    explicit TFileListMimeData(TFetch fetch);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    const std::vector<std::string>& Paths() const;

    TFetch fetch_;
    mutable std::optional<std::vector<std::string>> paths_;
    mutable bool fetching_ = false;
};

// The local paths a clipboard's or a drop's data names (text/uri-list, else
// GNOME's copied files); empty when it names none. Raises TError for a list
// that names something other than local files.
std::vector<std::string> DroppedFiles(const QMimeData& data);
