#pragma once
// One entry of the device's file system as the program knows it: a directory
// or a file, linked to its parent and, once listed, owning its children.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TXModemServer;
class TTesselObject;

using TItemList = std::vector<std::unique_ptr<TTesselObject>>;

class TTesselObject {
public:
    enum : int { KindDirectory = 0, KindFile = 1, KindSpecial = 3 };

    TTesselObject(TXModemServer* connection, std::string name, std::int64_t size, int kind)
        : Connection(connection), Name(std::move(name)), Size(size), Kind(kind)
    {
    }

    // Frees every child and its subtree; the next GetChildren lists again.
    void ClearChildren();
    // "\" for the root; the parent's path + "\" + Name below it.
    std::string FullPath() const;
    // Lists the directory on first use and keeps the result.
    TItemList& GetChildren();
    bool IsDirectory() const { return Kind == KindDirectory; }

    TItemList Children;
    bool Loaded = false;
    TTesselObject* Parent = nullptr;
    TXModemServer* Connection;
    std::string Name;
    std::int64_t Size;
    int Kind;
};
