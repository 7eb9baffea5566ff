#include "ui/Icons.h"

#include <array>

// Outside any namespace, as Qt's resource initialiser must be.
static void InitIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

struct TIconSource {
    const char* themeName; // freedesktop icon name; empty: ours only
    const char* file;      // our drawing in the resource
};

// By index. Where the theme names no fitting picture, ours is used always.
constexpr std::array<TIconSource, kIconCount> kSources{{
    {"folder", "closed-folder.svg"},
    {"text-x-generic", "document.svg"},
    {"", "marked-document.svg"},
    {"", "window.svg"},
    {"", "gear-document.svg"},
    {"", "plain-document.svg"},
    {"camera-photo", "camera.svg"},
    {"input-keyboard", "keyboard.svg"},
    {"network-wired", "plug.svg"},
    {"", "chip.svg"},
    {"process-stop", "kill.svg"},
    {"folder-open", "open-folder.svg"},
}};

} // namespace

QIcon OwnIcon(TIconId id)
{
    static const bool initialised = (InitIconResources(), true);
    (void)initialised;
    return QIcon(QString(":/icons/") + kSources[static_cast<int>(id)].file);
}

QIcon AppIcon(TIconId id)
{
    const TIconSource& source = kSources[static_cast<int>(id)];
    QIcon own = OwnIcon(id);
    if (*source.themeName == '\0')
        return own;
    return QIcon::fromTheme(source.themeName, own);
}

QIcon AppIcon(int index)
{
    if (index < 0 || index >= kIconCount)
        index = static_cast<int>(TIconId::Document);
    return AppIcon(static_cast<TIconId>(index));
}
