#pragma once
// Small string and file helpers shared by the link, the upgrade and the tools.

#include <string>

// Source with every occurrence of Pattern replaced, left to right; the
// replacement is never searched again and an empty Pattern changes nothing.
std::string ReplaceAll(const std::string& source, const std::string& pattern, const std::string& replacement);

// The system's folder for temporary files, ending in "/".
std::string TempPath();

// Creates or truncates fileName and writes all of content; raises TError.
void SaveStringToFile(const std::string& content, const std::string& fileName);

// The whole file as a byte string; raises TError.
std::string LoadFileToString(const std::string& fileName);

std::string UpperCase(std::string text);
bool SameText(const std::string& a, const std::string& b);

// The part of a path after its last separator ("\" or "/").
std::string ExtractFileName(const std::string& path);

// True for a name that can stand alone as a file name: not empty, not "." or
// "..", no separator of either kind and no NUL.
bool IsPlainFileName(const std::string& name);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// The system's text for an errno value.
std::string SystemErrorText(int errorCode);
