#include "app/AgentFolder.h"

#include "app/PrivateFolder.h"
#include "platform/Error.h"
#include "platform/Fd.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes path when missing and checks it through a descriptor opened without
// following a link, so what is checked is what the agent uses. Nothing is
// mended: a folder that is not right is someone else's doing.
void CheckAgentFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw TError("Cannot make the Linkbench agent's folder " + path + ": " + SystemErrorText(errno));
    const TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid()) {
        // O_DIRECTORY | O_NOFOLLOW says ENOTDIR for a link too: ask which.
        const int error = errno;
        struct stat entry { };
        const bool link = ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
        const std::string why = link || error == ELOOP ? "it is a link"
                                : error == ENOTDIR     ? "it is not a folder"
                                                       : SystemErrorText(error);
        throw TError("Cannot use the Linkbench agent's folder " + path + ": " + why +
                     "; remove it and try again");
    }
    struct stat status { };
    if (::fstat(folder.Get(), &status) != 0)
        throw TError("Cannot use the Linkbench agent's folder " + path + ": " + SystemErrorText(errno));
    if (status.st_uid != ::geteuid())
        throw TError("Cannot use the Linkbench agent's folder " + path +
                     ": it belongs to another user; remove it and try again");
    if ((status.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw TError("Cannot use the Linkbench agent's folder " + path + ": its mode is " + mode +
                     ", not 0700; remove it and try again");
    }
}

// The runtime folder's, when there is one.
std::optional<std::string> RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    std::string path = runtime;
    if (path.back() != '/')
        path += '/';
    return path + "linkbench";
}

// The usual name of the user's private folder in the temporary folder.
std::string PrivateFolderName()
{
    return "linkbench-" + std::to_string(::geteuid());
}

// The agent's folder without a runtime folder: in the user's private
// folder, by its usual name.
std::string PrivateAgentFolder()
{
    return TempPath() + PrivateFolderName() + "/linkbench-agent";
}

} // namespace

std::string AgentFolder()
{
    if (const std::optional<std::string> path = RuntimeFolder()) {
        CheckAgentFolder(*path);
        return *path;
    }
    // Every program of the user must find the same folder, so a private
    // folder made under another name (the usual one taken by someone else)
    // will not do.
    const std::string usual = TempPath() + PrivateFolderName();
    const std::string got = MakePrivateFolder(TempPath(), PrivateFolderName());
    if (got != usual) {
        ::rmdir(got.c_str());
        throw TError("Cannot use " + usual +
                     " for the Linkbench agent: it is not a folder of yours; remove it "
                     "or set XDG_RUNTIME_DIR");
    }
    const std::string path = PrivateAgentFolder();
    CheckAgentFolder(path);
    return path;
}

std::string AgentSocketPath(const std::string& folder)
{
    return folder + "/agent.sock";
}

std::string AgentLockPath(const std::string& folder)
{
    return folder + "/agent.lock";
}

std::string AgentPidPath(const std::string& folder)
{
    return folder + "/agent.pid";
}

std::string LineLockPath(const std::string& folder, const std::string& place)
{
    std::string name;
    for (const unsigned char c : place) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_')
            name += static_cast<char>(c);
        else {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            name += escaped;
        }
    }
    // A file name holds 255 bytes: a long place keeps its head and a
    // fingerprint of the whole (FNV-1a, the same in every build).
    if (name.size() > 200) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : place)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof(tail), "~%016llx", static_cast<unsigned long long>(hash));
        name = name.substr(0, 180) + tail;
    }
    return folder + "/line-" + name + ".lock";
}

std::optional<long> AgentHoldingLine(const std::string& place)
{
    const std::string folder = RuntimeFolder().value_or(PrivateAgentFolder());
    const TFd lock(::open(LineLockPath(folder, place).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status { };
    if (!lock.Valid() || ::fstat(lock.Get(), &status) != 0 || status.st_uid != ::geteuid())
        return std::nullopt;
    // Taken for a moment only when nobody holds it: the port was found busy
    // already, so an agent opening it now would fail anyway.
    if (::flock(lock.Get(), LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return std::nullopt;
    try {
        return std::stol(LoadFileToString(AgentPidPath(folder)));
    } catch (const std::exception&) {
        return 0;
    }
}
