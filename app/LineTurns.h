#pragma once
// A line shared with the user's other programs: each call on the device takes
// a turn on it, and between two turns of this program another may have used
// the device, moved its current folder and changed its files. The session
// takes the turns (through the user's agent); the file service tells each
// turn what it is doing and what it changed, and learns what others did.

#include <string>
#include <vector>

// What a call on the device is doing, told to the programs that wait for it.
enum class TDeviceActivity {
    Opening,   // "opening the connection"
    Listing,   // "listing"
    Copying,   // "copying" (from the device)
    Sending,   // "receiving files" (a put: the device receives)
    Deleting,  // "deleting"
    Renaming,  // "renaming"
    Screen,    // "capturing its screen"
    Keys,      // "typing keys"
    Stopping,  // "stopping its server"
    Upgrading, // "upgrading its system"
    Checking,  // "being checked" (the line doctor)
};

// The words after "the device is " for activity.
std::string ActivityText(TDeviceActivity activity);

// Whose work goes first when several programs wait for the line: a person's
// (the window, the command line, a program reading the mount) before
// background work (the mount's write-back).
enum class TTurnPriority { Person, Background };

// What changed on the device in one turn, or in the turns of others since.
struct TDeviceChanges {
    // A key typed, the server stopped, the system upgraded, a program that
    // died in its turn: every listing may be wrong.
    bool Everything = false;
    // Device folders (normalised, "\" the root) whose files were sent,
    // deleted or renamed.
    std::vector<std::string> Folders;

    bool Empty() const { return !Everything && Folders.empty(); }
    // Folder among the changed, once.
    void Add(const std::string& folder);
    // What more changed, beside these.
    void Add(const TDeviceChanges& more);
};

// What a program learns when its turn begins.
struct TTurnGrant {
    // Another program had the line since this one's last turn: the device's
    // current folder is no longer known.
    bool OthersUsedLine = false;
    // What the others changed meanwhile.
    TDeviceChanges Changes;
};

// "waiting: the device is copying for LinkbenchPc"
std::string WaitingText(TDeviceActivity activity, const std::string& program);

class TLineTurns {
public:
    virtual ~TLineTurns() = default;
    // Waits until the line is this program's. Raises TDeviceError: Cancelled
    // when the wait was cancelled, LineLost when the agent has ended (the
    // connection is then closed; the next command opens it again).
    virtual TTurnGrant BeginTurn(TDeviceActivity activity) = 0;
    // The turn ends; changes: what this program changed on the device.
    virtual void EndTurn(const TDeviceChanges& changes) = 0;
    // During a turn: whether another program waits for the line, so a batch
    // lets it in between two files.
    virtual bool OthersWaiting() = 0;
};
