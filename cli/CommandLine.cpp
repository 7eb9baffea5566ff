#include "cli/CommandLine.h"

#include "platform/TcpClient.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace {

const char* const kPathNote =
    "Device paths use \\ as separator; / means the same. The root is \\.";

// Positionals show their name alone, without a type.
template <typename T>
CLI::Option* Positional(CLI::App* command, const std::string& name, T& value,
                        const std::string& description)
{
    return command->add_option(name, value, description)->type_name("");
}

CLI::App* AddCommand(CLI::App& app, TRequest& request, const std::string& name,
                     const std::string& description)
{
    CLI::App* command = app.add_subcommand(name, description)->group("Commands");
    command->callback([&request, name] { request.Command = name; });
    return command;
}

void DefineCommands(CLI::App& app, TRequest& r)
{
    AddCommand(app, r, "ports", "List the serial ports in probe order, one a line");
    AddCommand(app, r, "version", "Connect and print the device's version text");

    CLI::App* ls = AddCommand(app, r, "ls", "List a device directory: KIND<TAB>SIZE<TAB>NAME");
    ls->footer("KIND: d directory, - file, o special legacy object; in the device's order.\n" +
               std::string(kPathNote));
    Positional(ls, "DIR", r.DevicePath, "Device directory (default \\)");

    CLI::App* get = AddCommand(app, r, "get", "Copy a device file to this machine");
    Positional(get, "DEVPATH", r.DevicePath, "Device file")->required();
    Positional(get, "LOCAL", r.LocalPath, "Local file, or folder to copy into (default ./NAME)");

    CLI::App* put = AddCommand(app, r, "put", "Copy local files into a device directory");
    Positional(put, "LOCAL", r.LocalPaths, "Local files, each sent under its base name")->required();
    put->add_option("-d,--dir", r.DeviceDir, "Device directory (default \\)")->type_name("DIR");

    CLI::App* rm = AddCommand(app, r, "rm", "Delete device files");
    Positional(rm, "DEVPATH", r.DevicePaths, "Device files")->required();

    CLI::App* mv = AddCommand(app, r, "mv", "Rename a device file within its directory");
    Positional(mv, "DEVPATH", r.DevicePath, "Device file")->required();
    Positional(mv, "NEWNAME", r.NewName, "New name, a plain name")->required();

    CLI::App* screenshot = AddCommand(app, r, "screenshot", "Fetch the device's screen picture");
    Positional(screenshot, "LOCAL", r.LocalPath, "Local file, or folder to copy into (default Bitmap.bmp)");

    CLI::App* key = AddCommand(app, r, "key", "Send each character of TEXT as a key (key data 0)");
    Positional(key, "TEXT", r.Text, "Characters to type, UTF-8")->required();

    AddCommand(app, r, "kill", "Stop the device's server");

    CLI::App* upgrade = AddCommand(app, r, "upgrade", "Replace the device's ROM image from a ROM upgrade file");
    Positional(upgrade, "ROMFILE", r.LocalPath, "ROM upgrade file (*.rmg)")->required();

    CLI::App* compress = AddCommand(app, r, "compress", "Write the compressed image stream of a file");
    Positional(compress, "IN", r.LocalPath, "File to compress")->required();
    Positional(compress, "OUT", r.OutputPath, "Compressed stream to write")->required();
}

// "ADDR", "ADDR:PORT", "[V6]" or "[V6]:PORT", told at once rather than
// after the connection failed; empty when well formed.
std::string CheckAddress(const std::string& address)
{
    std::string host;
    int port = 0;
    try {
        SplitHostPort(address, host, port);
    } catch (const TError&) {
        return "not an address with a port from 1 to 65535: " + address;
    }
    return host.empty() ? "no host in " + address : std::string();
}

} // namespace

bool ParseCommandLine(int argc, char** argv, TRequest& request)
{
    CLI::App app("Linkbench: files, keys and screen of an Orvane Tessel over a serial line or TCP/IP",
                 "linkbench");
    app.footer(kPathNote);
    app.require_subcommand(1);
    app.fallthrough();
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
    CLI::Option* port = app.add_option("-p,--port", request.Port,
                                       "Serial port path, or auto (default): probe every listed port")
                            ->type_name("NAME");
    app.add_option("-H,--host", request.Host, "TCP/IP instead (port 46601 unless given)")
        ->type_name("ADDR[:PORT]")
        ->check(CheckAddress, "ADDR[:PORT]")
        ->excludes(port);
    app.add_flag("--legacy", request.Legacy, "Legacy mode instead of Tessel mode");
    app.add_flag("-q,--quiet", request.Quiet, "No progress bar and no status lines");
    DefineCommands(app, request);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e);
        return false;
    } catch (const CLI::ParseError& e) {
        throw TUsageError(e.what(), app.help());
    }
    request.Usage = app.help();
    return true;
}
