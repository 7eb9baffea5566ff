#pragma once
// The last question before the boot loader erases the device: it names the
// file that will be written and its size, so a wrong pick is seen while
// nothing is lost yet. The file's inner layout is not interpreted; a name
// without the ".rmg" ending is pointed out.

#include <cstdint>
#include <string>

// "Erase the device's system and write notes.txt (10 bytes)?", with a second
// line when the name does not end in ".rmg".
std::string UpgradeQuestion(const std::string& fileName, std::int64_t size);

// The question for a local ROM upgrade file; raises as CheckRomFile does when
// the file cannot be read or is empty.
std::string UpgradeQuestionFor(const std::string& path);
