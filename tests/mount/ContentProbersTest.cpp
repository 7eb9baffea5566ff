// Which programs the mount takes for a desktop's thumbnailers and indexers,
// by the names the kernel gives them (command names are cut to 15
// characters).

#include "mount/ContentProbers.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(ContentProbersTest, KnowsTheDesktopsLookersByTheirNames)
{
    const struct {
        const char* name;
        bool prober;
    } cases[] = {
        {"tumblerd", true},
        {"tumbler-xdg-cache", true},
        {"gdk-pixbuf-thumbnailer", true},
        {"gdk-pixbuf-thum", true}, // the command name of the same
        {"gnome-desktop-thumbnailer", true},
        {"totem-video-thu", true},
        {"evince-thumbnailer", true},
        {"ffmpegthumbnailer", true},
        {"tracker-miner-fs-3", true},
        {"tracker-extract", true},
        {"localsearch-3", true},
        {"localsearch-extractor-3", true},
        {"baloo_file", true},
        {"baloo_file_extr", true},
        {"nautilus", false},
        {"thunar", false},
        {"dolphin", false},
        {"cp", false},
        {"rsync", false},
        {"vim", false},
        {"tracer", false},
        {"", false},
    };
    for (const auto& program : cases)
        EXPECT_EQ(IsContentProberName(program.name), program.prober) << program.name;
}

TEST(ContentProbersTest, TheTestItselfIsNoProber)
{
    EXPECT_FALSE(IsContentProber(::getpid()));
    EXPECT_FALSE(IsContentProber(999999999)) << "a process that is gone";
}
