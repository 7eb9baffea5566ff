#include "mount/CacheFolder.h"

#include "app/PrivateFolder.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "mount-";

// The folder, opened and locked for as long as the descriptor lives; an
// invalid descriptor when another mount holds it.
TFd LockFolder(const std::string& folder)
{
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Valid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        fd.Reset(-1);
    return fd;
}

// The caches folder, locked while a mount makes and locks its folder in it
// and while leftovers are looked for, so that no folder is seen between the
// two.
class TCachesLock {
public:
    explicit TCachesLock(const std::string& caches)
        : fd_(::open(caches.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        if (fd_.Valid())
            ::flock(fd_.Get(), LOCK_EX);
    }

private:
    TFd fd_;
};

void RemoveUnlocked(const std::string& caches)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(caches, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kPrefix) || !entry.is_directory(error) || entry.is_symlink(error))
            continue;
        if (LockFolder(entry.path().string()).Valid())
            std::filesystem::remove_all(entry.path(), error);
    }
}

} // namespace

std::string MountCachesFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache && *cache == '/' || home && *home == '/') {
        std::string parent = cache && *cache == '/' ? std::string(cache) : std::string(home) + "/.cache";
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
        return MakePrivateFolder(parent, "linkbench");
    }
    // The temporary folder is everyone's: a name of the user's own in it.
    return MakePrivateFolder(TempPath(), "linkbench-mount-" + std::to_string(::geteuid()));
}

void RemoveLeftoverCaches(const std::string& caches)
{
    const TCachesLock locked(caches);
    RemoveUnlocked(caches);
}

TCacheFolder::TCacheFolder()
{
    const std::string caches = MountCachesFolder();
    const TCachesLock locked(caches);
    RemoveUnlocked(caches);
    std::string pattern = caches + "/" + kPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw TError("Cannot make a private folder in " + caches + ": " + SystemErrorText(errno));
    path_ = pattern;
    lock_ = LockFolder(path_);
}

TCacheFolder::~TCacheFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
