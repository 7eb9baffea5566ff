#pragma once
// What the boot loader makes of the blocks of an image transfer. The last
// block is filled up with whatever the program's buffer held, so the blocks
// carry the image (or its chunk stream) followed by less than a block of
// filler; the boot loader tells the end from the image's own length or from
// the chunk headers.

#include <string>
#include <string_view>

namespace sim {

// True when blocks carry exactly expected followed by filler.
bool PlainImageMatches(std::string_view blocks, std::string_view expected);

// The image a compressed transfer carries: chunks are decoded until the one
// that holds fewer than a full chunk's bytes, or until what follows cannot be
// a chunk and lies within the last block. Raises TError otherwise.
std::string DecodeCompressedImage(std::string_view blocks);

} // namespace sim
