#pragma once
// What the device's state tells the user on its own, beside any failure: the
// device found in its boot loader, the device's server stopped. Each face
// shows a notice its way (a message box, a line on stderr, a log line).

#include <functional>
#include <string>

// How a notice reads: a warning that something needs doing, or information.
enum class TNoticeKind { Information, Warning };

struct TDeviceNotice {
    const char* Caption;
    const char* Text;
    TNoticeKind Kind = TNoticeKind::Information;
};

inline constexpr TDeviceNotice kUpgradeModeNotice{
    "Warning", "Warning, Orvane Tessel in Upgrade mode\r\nPlease Upgrade your system", TNoticeKind::Warning};
inline constexpr TDeviceNotice kKilledNotice{"Message", "Orvane Tessel Linkbench killed"};

using TNoticeFn = std::function<void(const std::string& caption, const std::string& text)>;

// The kind of the notice told with these texts (a notice reaches the faces as
// its texts); Information for texts of no notice above.
inline TNoticeKind NoticeKindOf(const std::string& caption, const std::string& text)
{
    for (const TDeviceNotice& notice : {kUpgradeModeNotice, kKilledNotice}) {
        if (caption == notice.Caption && text == notice.Text)
            return notice.Kind;
    }
    return TNoticeKind::Information;
}
