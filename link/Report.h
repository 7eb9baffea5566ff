#pragma once
// A worker's report, as the progress dialog and the log receive it: a text, a
// kind, and for progress a position and a maximum counted in a unit. The
// kinds and the dialog's results keep the numbers the program has always
// given them.

#include <cstdint>
#include <functional>
#include <string>

enum class TReportKind : int {
    Error = 0,    // an error text
    Status = 1,   // a status text: a new phase or a prompt for the user
    Progress = 2, // the text with position and maximum for the bar
    Finished = 3, // the worker is done: the dialog closes
};

// What position and maximum count. The dialog's bar does not care; figures
// shown beside it do.
enum class TProgressUnit : int {
    Bytes = 0,
    Blocks = 1, // the boot loader's erase blocks
};

// How the progress dialog closed.
enum class TDialogResult : int {
    Ok = 1,     // the worker's finished report
    Cancel = 2, // the user: Cancel, Esc or closing the dialog
};

// How a worker's transfer (a copy, the screen, the upgrade) ended.
enum class TTransferEnd {
    Done,
    Cancelled, // the user cancelled it before it was through
    Failed,    // it stopped on an error of its own (its text says which)
    LineLost,  // the line under it failed: the connection is closed
};

// The end of a transfer whose worker succeeded or not, and which the user
// cancelled or not.
inline TTransferEnd TransferEnd(bool succeeded, bool cancelled, bool lineLost = false)
{
    if (succeeded)
        return TTransferEnd::Done;
    if (cancelled)
        return TTransferEnd::Cancelled;
    return lineLost ? TTransferEnd::LineLost : TTransferEnd::Failed;
}

using TReportFn = std::function<void(const std::string& text, TReportKind kind, std::int64_t position,
                                     std::int64_t max, TProgressUnit unit)>;
