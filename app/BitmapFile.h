#pragma once
// The size a Windows bitmap file declares for itself. A screen fetched over
// the serial line arrives in whole blocks, so the filler of its last block
// follows the picture; cut to this size, it is the file TCP/IP gives.

#include <cstdint>
#include <string>

// The file size the bitmap header at the start of bytes declares; 0 when the
// header is not a valid one.
std::int64_t DeclaredBitmapSize(const std::string& bytes);

// Cuts the file at path to its declared size when the header is valid and
// declares no more than the file holds; raises TError when it cannot.
void CutToDeclaredBitmapSize(const std::string& path);
