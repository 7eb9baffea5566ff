#include "about/Pictures.h"

#include <QtGlobal>

// Outside any namespace, as Qt's resource initialiser must be.
static void InitAboutResources()
{
    Q_INIT_RESOURCE(about);
}

void LoadAboutPictures()
{
    static const bool loaded = (InitAboutResources(), true);
    (void)loaded;
}
