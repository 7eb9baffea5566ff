// Screen pictures as a device may send them: the check every bitmap passes
// before a picture loader sees it.

#include "tests/fuzz/FuzzCheck.h"

#include "app/ScreenBitmap.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TScreenBitmapInfo info;
    try {
        info = ReadScreenBitmap({data, size});
    } catch (const TError&) {
        return 0; // refused with a clear text
    }
    Require(info.width >= 1 && info.width <= kLargestScreenSide, "an accepted width is a screen's");
    Require(info.height >= 1 && info.height <= kLargestScreenSide, "an accepted height is a screen's");
    Require(size >= 26, "an accepted bitmap holds its headers");
    Require(info.bitmapSize >= 26 && info.bitmapSize <= static_cast<std::int64_t>(size),
            "an accepted bitmap's own size lies within the file");
    return 0;
}
