#pragma once
// One directory or file of the device as the window's tree holds it: a listed
// entry linked to its parent and, once listed, owning its children.

#include "link/DeviceEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TTesselObject;

using TItemList = std::vector<std::unique_ptr<TTesselObject>>;

class TTesselObject {
public:
    explicit TTesselObject(const TDeviceEntry& entry) : Name(entry.Name), Size(entry.Size), Kind(entry.Kind)
    {
    }

    // Frees every child and its subtree; the entry is unlisted again.
    void ClearChildren();
    // "\" for the root; the parent's path + "\" + Name below it.
    std::string FullPath() const;
    bool IsDirectory() const { return Kind == TEntryKind::Directory; }

    TItemList Children;
    bool Loaded = false;
    TTesselObject* Parent = nullptr;
    std::string Name;
    std::int64_t Size;
    TEntryKind Kind;
};
