#pragma once
// Local files offered to the desktop's file managers, on the clipboard or in a
// drag: text/uri-list, GNOME's copied files ("copy") and KDE's cut marker
// (not cut), plus the paths as plain text.
//
// A drag out of the device list offers files that are not here yet. It names
// them from the start, where their copies will be, so that a file manager
// that looks at the list while the pointer moves (as GTK ones do) accepts the
// drop; the files themselves are fetched only when the target asks after the
// drop, and that request is answered once they have arrived. A target that
// never asks costs nothing on the line.

#include <QMimeData>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TFileListMimeData : public QMimeData {
    Q_OBJECT
public:
    // Produces the files' local paths; nothing when they did not all arrive
    // (the data then names the ones that did).
    using TFetch = std::function<std::vector<std::string>()>;
    // True once the drag has been dropped, so a request now wants the files.
    using TDropped = std::function<bool()>;

    // Files that are here already.
    explicit TFileListMimeData(std::vector<std::string> paths);
    // Files named as promised until the drop, then fetched on the first
    // request.
    TFileListMimeData(std::vector<std::string> promised, TFetch fetch, TDropped dropped);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    const std::vector<std::string>& Paths() const;

    std::vector<std::string> promised_;
    TFetch fetch_;
    TDropped dropped_;
    mutable std::optional<std::vector<std::string>> paths_;
    mutable bool fetching_ = false;
};

// The local paths a clipboard's or a drop's data names (text/uri-list, else
// GNOME's copied files); empty when it names none. Raises TError for a list
// that names something other than local files.
std::vector<std::string> DroppedFiles(const QMimeData& data);
