#pragma once
// An owned file descriptor: closed exactly once, by whoever holds it last.

#include <unistd.h>

#include <utility>

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) noexcept : fd_(fd) { }
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }

    // Hands the descriptor over to a new owner, which must close it.
    [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held (if any) and takes fd instead.
    void Reset(int fd = -1) noexcept
    {
        if (const int old = std::exchange(fd_, fd); old >= 0)
            ::close(old);
    }

    // Closes now and says whether the close succeeded: a file written through
    // the descriptor may report its write failure only here. The descriptor
    // is gone either way.
    [[nodiscard]] bool Close() noexcept { return !Valid() || ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};
