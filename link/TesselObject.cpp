#include "link/TesselObject.h"

#include "link/XModemServer.h"

void TTesselObject::ClearChildren()
{
    Children.clear();
    Loaded = false;
}

std::string TTesselObject::FullPath() const
{
    // Below the root this gives a doubled separator first; ChangeDir folds it.
    return Parent ? Parent->FullPath() + "\\" + Name : Name;
}

TItemList& TTesselObject::GetChildren()
{
    if (!Loaded) {
        // Listed aside, so a failed listing leaves this entry as it was.
        TItemList listed;
        Connection->ListDir(FullPath(), listed);
        for (auto& child : listed)
            child->Parent = this;
        Children = std::move(listed);
        Loaded = true;
    }
    return Children;
}
