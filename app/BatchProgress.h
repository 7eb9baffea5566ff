#pragma once
// What a progress display shows of a job of several files: which way they
// go, the file in flight as "File N of M", the bytes of the whole batch, the
// rate and the time left. Like TProgressModel it is a plain state machine fed
// with the time of each step, so it is tested without threads or clocks; the
// file's own reports still go to TProgressModel, this adds the batch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Which way a job's files go; Delete: they are deleted on the device.
enum class TJobDirection { FromDevice, ToDevice, Delete };

// A job: several transfers the user started as one (a copy, paste or drop of
// many files), shown as one progress display.
struct TJobInfo {
    TJobDirection Direction = TJobDirection::FromDevice;
    std::size_t Files = 0;
    std::int64_t Bytes = 0; // as expected before the first file; a file's own transfer may correct it
};

class TBatchProgress {
public:
    // A new job: nothing moved yet, no file in flight.
    void Begin(const TJobInfo& job, std::int64_t nowMs);
    // The next file starts, expected at size bytes; the one before it ended
    // whole (a batch stops at the first that does not).
    void StartFile(std::int64_t size);
    // The file in flight is at position of max bytes, as its own transfer
    // reports; a max other than the size expected corrects the batch's total.
    void FileMoved(std::int64_t position, std::int64_t max);
    // The file in flight went whole.
    void FileEnded() { position_ = size_; }

    TJobDirection Direction() const { return job_.Direction; }
    // 1 for the first file; 0 before it.
    std::size_t FileNumber() const { return file_; }
    std::size_t Files() const { return job_.Files; }
    // The size the file in flight was expected at.
    std::int64_t FileSize() const { return size_; }
    std::int64_t Done() const { return ended_ + position_; }
    std::int64_t Total() const { return total_; }
    std::int64_t BeganMs() const { return beganMs_; }
    // 0 to 100.
    int Percent() const;
    // Bytes a second since the job began (the device's pauses between files
    // are part of the batch's time); none until something moved.
    std::optional<double> Rate(std::int64_t nowMs) const;
    // Whole seconds left at that rate, rounded up.
    std::optional<std::int64_t> SecondsLeft(std::int64_t nowMs) const;

    // "File 37 of 300"; the first file's number before it starts.
    std::string FileText() const;
    // "1.1 MiB of 4.8 MiB, 12.0 KiB/s, 1:46 left": as much as is known.
    std::string BytesText(std::int64_t nowMs) const;

private:
    TJobInfo job_;
    std::int64_t beganMs_ = 0;
    std::size_t file_ = 0;
    std::int64_t total_ = 0;
    std::int64_t ended_ = 0;    // bytes of the files before the one in flight
    std::int64_t size_ = 0;     // of the file in flight
    std::int64_t position_ = 0; // of the file in flight
};

// "From the device", "To the device" or "Deleting on the device".
const char* DirectionText(TJobDirection direction);
