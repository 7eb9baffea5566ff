/*
 * Runs the linkbench program as a child process and gathers what it writes. The constructor opens
 * a pipe for stdout and a pipe or pseudo-terminal for stderr, then starts the child with their
 * write ends. Pump does the reading, and the methods that wait call it in a loop until their
 * condition holds, both streams end or a deadline passes. What is read collects in result_, so the
 * result of Wait also holds what earlier waits have read.
 */
#include "tests/cli/LinkbenchProcess.h"

#include "platform/Deadline.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Both ends of a new pipe, closed on exec.
void OpenPipe(TFd& read, TFd& write)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    read.Reset(ends[0]);
    write.Reset(ends[1]);
}

// A new pseudo-terminal: read is its master, write its terminal side, both
// closed on exec.
void OpenTerminal(TFd& read, TFd& write)
{
    read.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The terminal side can be opened only after grantpt and unlockpt have succeeded on the
    // master.
    if (!read.Valid() || ::grantpt(read.Get()) != 0 || ::unlockpt(read.Get()) != 0)
        throw std::runtime_error("no pseudo-terminal");
    write.Reset(::open(::ptsname(read.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!write.Valid())
        throw std::runtime_error("cannot open the pseudo-terminal");
}

} // namespace

std::string TRunResult::LastErrorLine() const
{
    // "a\nb\n\n" gives "b": the line ends at the back go first, then what follows the last one
    // left is taken.
    std::string text = err;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

TLinkbenchProcess::TLinkbenchProcess(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env, const std::string& workDir,
                                     bool errorsOnTerminal, bool ownGroup)
{
    // These close when the constructor returns. If this process kept a write end open, the streams
    // would not end with the child and Wait would run to its deadline.
    TFd outWrite, errWrite;
    OpenPipe(out_, outWrite);
    if (errorsOnTerminal)
        OpenTerminal(err_, errWrite);
    else
        OpenPipe(err_, errWrite);
    std::vector<std::string> words{LINKBENCH_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    child_ = std::make_unique<TChildProcess>(words, TChildOptions{.Env = env,
                                                                  .WorkDir = workDir,
                                                                  .Stdout = outWrite.Get(),
                                                                  .Stderr = errWrite.Get(),
                                                                  .OwnGroup = ownGroup});
}

bool TLinkbenchProcess::Pump(int timeoutMs)
{
    pollfd fds[2] = {{out_.Get(), POLLIN, 0}, {err_.Get(), POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    int open = 0;
    for (const pollfd& fd : fds)
        open += fd.fd >= 0;
    if (open == 0)
        return false;
    // A timeout or an interrupted poll is not the end of the streams, so the answer is true and
    // the caller checks its own deadline.
    if (::poll(fds, 2, timeoutMs) <= 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        // Reading ends at end of file or at an error other than EINTR; on Linux a
        // pseudo-terminal's master reports EIO once its terminal side is closed, which ends the
        // stream here as well.
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            (i == 0 ? out_ : err_).Reset();
        }
    }
    return true;
}

bool TLinkbenchProcess::WaitForError(const std::string& text, int timeoutMs)
{
    const TDeadline deadline(timeoutMs);
    while (result_.err.find(text) == std::string::npos) {
        if (deadline.Expired() || !Pump(deadline.RemainingPollMs()))
            return false;
    }
    return true;
}

bool TLinkbenchProcess::WaitForOutput(std::size_t count, int timeoutMs)
{
    const TDeadline deadline(timeoutMs);
    while (result_.out.size() < count) {
        if (deadline.Expired() || !Pump(deadline.RemainingPollMs()))
            return false;
    }
    return true;
}

void TLinkbenchProcess::Interrupt()
{
    Signal(SIGINT);
}

void TLinkbenchProcess::Signal(int signal)
{
    child_->Signal(signal);
}

void TLinkbenchProcess::SignalGroup(int signal)
{
    child_->SignalGroup(signal);
}

void TLinkbenchProcess::CloseErrors()
{
    // The child's next write to stderr finds no reader. Pump skips the closed stream from here on,
    // so Wait needs only stdout to end.
    err_.Reset();
}

TRunResult TLinkbenchProcess::Wait(int timeoutMs)
{
    const TDeadline deadline(timeoutMs);
    while (!deadline.Expired() && Pump(deadline.RemainingPollMs())) {
    }
    // A stream still open here means the deadline passed; the child is killed so that the wait
    // below can return.
    if (out_.Valid() || err_.Valid()) {
        ADD_FAILURE() << "linkbench did not end within " << timeoutMs << " ms; stderr so far:\n"
                      << result_.err;
        child_->Kill();
    }
    if (const auto end = child_->Wait())
        result_.status = end->Status;
    return result_;
}

TRunResult RunLinkbench(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& workDir)
{
    return TLinkbenchProcess(args, env, workDir).Wait();
}
