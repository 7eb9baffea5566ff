// tessel-sim: plays the Orvane Tessel handheld on a pseudo-terminal and/or a
// loopback TCP port until SIGINT, SIGTERM or the program's kill command.

#include "sim/DeviceSim.h"
#include "platform/Error.h"
#include "platform/Version.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <ctime>
#include <iostream>
#include <algorithm>
#include <map>

namespace {

constexpr int kDefaultTcpPort = 46601;

// Builds the list from TSimFaults::Table(), so a knob added to the table shows up in --help
// without a change here.
std::string FaultHelp()
{
    std::string help =
        "Faults (--fault NAME=N; N counts occasions, K names a block or an occasion from now, from 1):\n";
    for (const TSimFaults::TInfo& info : TSimFaults::Table())
        help += "  " + std::string(info.name) + "\n      " + info.help + "\n";
    return help;
}

// "PORT", "ADDR:PORT", "[V6]:PORT", "ADDR" or "[V6]" (the default port);
// port 0 asks for any free port.
void SplitListenAddress(const std::string& text, std::string& host, int& port)
{
    host = "127.0.0.1";
    port = kDefaultTcpPort;
    std::string portText;
    // Digits alone are a port, so "5000" keeps the loopback host set above.
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        portText = text;
    } else if (text.front() == '[') {
        const auto close = text.find(']');
        // After the bracket comes nothing or a colon: "[::1]" and "[::1]:5000" pass, "[::1]5000"
        // is refused.
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':'))
            throw TError("not an address: " + text);
        host = text.substr(0, close + 1);
        // For "[::1]:5000" close is 4 and the port starts at 6. For "[::1]" the minimum holds the
        // start at the size, 5, which gives an empty text where 6 would make substr throw.
        portText = text.substr(std::min(close + 2, text.size()));
    } else {
        const auto colon = text.rfind(':');
        // Without a colon this is npos, and substr takes the whole text as the host.
        host = text.substr(0, colon);
        if (colon != std::string::npos)
            portText = text.substr(colon + 1);
    }
    // The default port stays, for "localhost:" as for "localhost".
    if (portText.empty())
        return;
    // Five digits at most keep std::stoi from overflowing; 70000 gets through here and is stopped
    // by the range test below.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        throw TError("not a port: " + portText);
    port = std::stoi(portText);
    if (port > 65535)
        throw TError("not a port: " + portText);
}

// Splits each setting at its first "=" and hands name and number to Set. A bare name counts as 1,
// so "silent" means "silent=1". Raises TError at the first bad setting, with those before it
// already armed.
void ArmFaults(TSimFaults& faults, const std::vector<std::string>& settings)
{
    for (const std::string& setting : settings) {
        const auto cut = setting.find('=');
        const std::string name = setting.substr(0, cut);
        int value = 1;
        if (cut != std::string::npos) {
            const std::string number = setting.substr(cut + 1);
            std::size_t used = 0;
            try {
                value = std::stoi(number, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // used is how far std::stoi read: "3x" gives 1 of 2 characters and is refused, as is a
            // text with no number, where used is 0.
            if (used == 0 || used != number.size())
                throw TError("not a number in --fault " + setting);
        }
        if (!faults.Set(name, value))
            throw TError("no such fault: " + name + " (see --help)");
    }
}

// A command line that cannot be run: one line and where to find more.
int UsageError(const std::string& text)
{
    std::cerr << "tessel-sim: " << text << "\nRun tessel-sim --help for the options." << std::endl;
    // Keeps a usage error apart from the 1 that main returns when serving fails.
    return 2;
}

// Waits for SIGINT or SIGTERM, or for the device's server to be killed.
void RunUntilEnd(const TDeviceSim& sim, const sigset_t& signals)
{
    const timespec tick{0, 100'000'000};
    while (!sim.Killed()) {
        // Returns -1 when the 100 ms tick runs out, so Killed() is looked at again even if no
        // signal comes. Both signals must be blocked beforehand, or their default action would end
        // the process.
        if (::sigtimedwait(&signals, nullptr, &tick) > 0)
            return;
    }
}

} // namespace

// Reads the command line, blocks the signals, starts the servers asked for and waits for the end,
// in that order. Returns 0 after a normal end, 1 when starting or serving raises an exception and
// 2 for a command line that cannot be run.
int main(int argc, char** argv)
{
    CLI::App app{"tessel-sim: plays the Orvane Tessel handheld for Linkbench demos and tests"};
    app.footer(FaultHelp());
    TSimOptions options;
    bool pty = false;
    bool quiet = false;
    std::string linkPath;
    std::string tcp;
    std::string expect;
    std::vector<std::string> faults;
    std::string imageMode = "crc";
    const std::map<std::string, TImageMode> imageModes = {
        {"nak", TImageMode::Nak}, {"crc", TImageMode::Crc}, {"compressed", TImageMode::Compressed}};

    app.add_option("--root", options.root, "folder served as the device's file system")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_flag("--pty", pty, "serve a pseudo-terminal as the serial line");
    app.add_option("--link", linkPath,
                   "also make PATH a symbolic link to the pseudo-terminal (implies --pty)")
        ->type_name("PATH");
    app.add_option("--tcp", tcp, "listen on [ADDR:]PORT, loopback addresses only (PORT 0: any free port)")
        ->type_name("[ADDR:]PORT");
    app.add_flag("--legacy", options.legacy, "list directories as the older calculator does");
    app.add_flag("--upgrade", options.upgradeMode, "start in the boot loader (upgrade mode)");
    app.set_version_flag("--version", std::string("tessel-sim ") + LinkbenchVersion::kText,
                         "print the program's version and exit");
    app.add_option("--device-version", options.version, "the device's answer to the version probe")
        ->type_name("TEXT")
        ->capture_default_str();
    app.add_flag("--pace", options.paceSerial,
                 "run the serial line at 115200 baud 8N1 (11520 bytes/s) both ways");
    app.add_flag("--put-checksum", options.putChecksum,
                 "ask for 8-bit sums rather than CRCs for files sent to the device");
    app.add_option("--fault", faults, "arm a fault: NAME=N (list below)")->type_name("NAME=N");
    app.add_option("--image-mode", imageMode, "boot loader transfer: nak, crc or compressed")
        ->check(CLI::IsMember({"nak", "crc", "compressed"}))
        ->capture_default_str();
    app.add_option("--expect-image", expect, "boot loader: file the received image is compared with")
        ->check(CLI::ExistingFile);
    app.add_option("--on-lines", options.onLines, "boot loader: \"ON\" lines before the prompt")
        ->capture_default_str();
    app.add_option("--erase-blocks", options.eraseBlocks, "boot loader: blocks an erase reports")
        ->capture_default_str();
    app.add_option("--user-reset", options.userResetMs,
                   "play the user: MS milliseconds after an upgrade asks to hold ON and press Reset, "
                   "restart in the boot loader (0: nobody there)")
        ->type_name("MS")
        ->check(CLI::Range(0, 60000))
        ->capture_default_str();
    app.add_flag("-q,--quiet", quiet, "do not echo the command log on stderr");
    std::string host;
    int port = 0;
    try {
        app.parse(argc, argv);
        // Told now, as usage errors, rather than after anything started.
        if (!tcp.empty())
            SplitListenAddress(tcp, host, port);
        // A trial run on knobs that are thrown away, which finds bad settings before a device
        // exists. The device's own knobs are armed later from the same list.
        TSimFaults check;
        ArmFaults(check, faults);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests derive from std::exception too, so they are caught before it
        // and do not end as usage errors.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        return UsageError(e.what());
    }

    options.expectedImage = expect;
    // Finds its key each time: IsMember lets through just the map's three names, and the default
    // is one of them.
    options.imageMode = imageModes.at(imageMode);
    if (!quiet)
        options.onLog = [](const std::string& entry) { std::cerr << "tessel-sim: " << entry << std::endl; };
    if (!pty && linkPath.empty() && tcp.empty())
        return UsageError("nothing to serve: give --pty, --link or --tcp");

    // Signals are taken by sigtimedwait only, never by the serving threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Comes before the device is made, since a new thread inherits the mask of the thread that
    // starts it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        TDeviceSim sim(options);
        // Armed before a server starts, so the first packet or connection already meets the
        // faults.
        ArmFaults(sim.Faults(), faults);
        // Each line is written whole, once its server is up: scripts read them.
        if (pty || !linkPath.empty()) {
            const std::string path = sim.StartPty(linkPath);
            std::cout << "pty " << path << "\n";
        }
        if (!tcp.empty()) {
            const int bound = sim.StartTcp(host, port);
            // Prints the port StartTcp returned, since a request for port 0 names none.
            std::cout << "tcp " << (host == "localhost" ? "127.0.0.1" : host) << ":" << bound << "\n";
        }
        // Output to a pipe is buffered, so without this a waiting script could see no line until
        // the program ends.
        std::cout.flush();
        RunUntilEnd(sim, signals);
    } catch (const std::exception& error) {
        std::cerr << "tessel-sim: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
