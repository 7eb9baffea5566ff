#include "app/DeviceError.h"

#include <string_view>

TBatchError::TBatchError(const std::string& cause, std::string file, std::size_t done, std::size_t total,
                         std::string action, TDeviceErrorKind kind)
    : TDeviceError(kind, cause), File(std::move(file)), Done(done), Total(total), Action(std::move(action))
{
}

TBatchCancelled::TBatchCancelled(const std::string& cause, std::size_t done, std::size_t total,
                                 std::string action)
    : TCancelled(cause), Done(done), Total(total), Action(std::move(action))
{
}

std::string TBatchCancelled::Summary() const
{
    return "Cancelled: " + std::to_string(Done) + " of " + std::to_string(Total) + " files " +
           (Done == 1 ? "was " : "were ") + Action + ".";
}

std::string TBatchError::Summary() const
{
    const std::string cause = PlainCause(what());
    std::string text = cause.find(File) == std::string::npos ? File + ": " + cause : cause;
    if (Total > 1)
        text += "\n" + std::to_string(Done) + " of " + std::to_string(Total) + " files " +
                (Done == 1 ? "was " : "were ") + Action + " before it.";
    return text;
}

TDeviceErrorKind KindOf(const std::exception& failure)
{
    const auto* device = dynamic_cast<const TDeviceError*>(&failure);
    return device ? device->Kind : TDeviceErrorKind::Other;
}

std::string PlainCause(const std::string& text)
{
    constexpr std::string_view kFrame = "Error (";
    if (text.starts_with(kFrame) && text.ends_with(')'))
        return text.substr(kFrame.size(), text.size() - kFrame.size() - 1);
    return text;
}
