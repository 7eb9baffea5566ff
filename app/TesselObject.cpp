#include "app/TesselObject.h"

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
