// ports, version, screenshot, key and kill: the device as a whole.

#include "cli/Commands.h"

#include "app/FileService.h"
#include "app/LocalTarget.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"
#include "cli/Utf8.h"
#include "platform/Error.h"
#include "platform/SerialPortList.h"
#include "platform/Utils.h"

#include <algorithm>
#include <iostream>

void RunPorts(const TRequest&, TSession&)
{
    // The order in which "AUTO" probes them.
    std::vector<std::string> ports = SerialPortList();
    std::stable_sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        return UpperCase(a) < UpperCase(b);
    });
    for (const std::string& port : ports)
        std::cout << port << '\n';
}

void RunVersion(const TRequest& request, TSession& session)
{
    // Only a serial connection asks the device for its version.
    if (!request.Host.empty())
        throw TUsageError("The version is asked for on a serial line only; use -p instead of -H",
                          request.Usage);
    TXModemServer& device = session.Device();
    device.CheckReady(); // a device in upgrade mode gave no version
    std::cout << device.Version() << '\n';
}

void RunScreenshot(const TRequest& request, TSession& session)
{
    const std::string target = LocalTarget(request.LocalPath, "Bitmap.bmp");
    TFileService(session.Device()).CaptureScreen(target, RemoveTempOnInterrupt());
}

void RunKey(const TRequest& request, TSession& session)
{
    std::vector<std::uint32_t> codes;
    try {
        codes = DecodeUtf8(request.Text);
    } catch (const TError& e) {
        throw TUsageError(std::string("TEXT: ") + e.what(), request.Usage);
    }
    TXModemServer& device = session.Device();
    for (const std::uint32_t code : codes)
        device.SendKey(code, 0);
}

void RunKill(const TRequest&, TSession& session)
{
    session.Device().Kill();
}
