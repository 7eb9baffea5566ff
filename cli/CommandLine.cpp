#include "cli/CommandLine.h"

#include "platform/TcpClient.h"
#include "platform/Version.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

const char* const kPathNote = "Device paths use \\ as separator; / means the same. The root is \\.";

// A raw string, so backslashes stand as they are printed; in kPathNote they have to be doubled.
const char* const kMainFooter = R"(Device paths use \ as separator; / means the same. The root is \.
In get and rm, * and ? match names in the device's listing (quote them).
LOCAL, IN and OUT may be - for standard output or input.

Environment:
  LINKBENCH_PORT         serial port to use when neither -p nor -H is given
  LINKBENCH_HOST         TCP/IP address to use when neither -p nor -H is given
  LINKBENCH_PORTS        more serial ports to probe, colon-separated
  LINKBENCH_PORTS_ONLY   1: probe only the ports in LINKBENCH_PORTS

Exit status: 0 success; 1 a device, transfer or file error; 2 a usage error;
130 interrupted (Ctrl+C); 143 terminated (SIGTERM); 129 hung up (SIGHUP).

Examples:
  linkbench ports --probe                  which port has a device
  linkbench -p /dev/ttyUSB0 ls '\DOCS'     list a folder
  linkbench get '\DOCS\*.txt' notes/       copy matching files into a folder
  linkbench -H 192.168.1.20 put a.txt b.txt -d '\DOCS'
  linkbench screenshot - > screen.bmp
Run 'linkbench COMMAND --help' for a command's options.)";

// Positionals show their name alone, without a type.
template <typename T>
CLI::Option* Positional(CLI::App* command, const std::string& name, T& value, const std::string& description)
{
    // CLI11 keeps a reference to value and writes it during the parse. With a vector as T the
    // positional takes several words, with a string just one.
    return command->add_option(name, value, description)->type_name("");
}

CLI::App* AddCommand(CLI::App& app, TRequest& request, const std::string& name,
                     const std::string& description)
{
    CLI::App* command = app.add_subcommand(name, description)->group("Commands");
    // Runs during the parse for the subcommand that was named, after this function has returned;
    // hence name is captured by value. Code that reads request.Command must come after app.parse.
    command->callback([&request, name] { request.Command = name; });
    return command;
}

void DefineCommands(CLI::App& app, TRequest& r)
{
    CLI::App* ports = AddCommand(app, r, "ports", "List the serial ports in probe order, one a line");
    ports->add_flag("--probe", r.Probe,
                    "Ask each port for a device: PORT<TAB>device VERSION, upgrade mode, or no device");

    AddCommand(app, r, "version", "Connect and print the device's version text (serial only)");

    CLI::App* ls = AddCommand(app, r, "ls", "List a device directory: KIND<TAB>SIZE<TAB>NAME");
    ls->footer("KIND: d directory, - file, o special legacy object; in the device's order.\n" +
               std::string(kPathNote));
    Positional(ls, "DIR", r.DevicePath, "Device directory (default \\)");

    CLI::App* get = AddCommand(app, r, "get", "Copy device files to this machine");
    Positional(get, "DEVPATH", r.DevicePaths,
               "Device files, patterns with * and ?, or with -r folders; with two or more, the last "
               "names the LOCAL file or folder (default: NAME in the current folder; - for standard output)")
        ->required();
    get->add_flag("-r,--recursive", r.Recursive, "Copy device folders with everything in them");
    get->add_flag("-n,--no-clobber", r.NoClobber, "Skip files that exist here already, and say so");
    get->footer("Several files, a pattern or -r need LOCAL to be a folder (or none: the current one).\n" +
                std::string(kPathNote));

    CLI::App* put = AddCommand(app, r, "put", "Copy local files into a device directory");
    Positional(put, "LOCAL", r.LocalPaths, "Local files, each sent under its base name; - for standard input")
        ->required();
    put->add_option("-d,--dir", r.DeviceDir, "Device directory (default \\)")->type_name("DIR");
    put->add_option("--as", r.DeviceName, "Name on the device (one file only; needed for -)")
        ->type_name("NAME");
    put->add_flag("-n,--no-clobber", r.NoClobber, "Skip files the device has already, and say so");

    CLI::App* rm = AddCommand(app, r, "rm", "Delete device files");
    Positional(rm, "DEVPATH", r.DevicePaths, "Device files or patterns with * and ?")->required();
    rm->add_flag("-f,--force", r.Force, "Names the device lacks are no error");
    rm->footer("A name the device lacks is reported and the rest are still deleted; the exit status is 1.");

    CLI::App* mv = AddCommand(app, r, "mv", "Rename a device file within its directory");
    Positional(mv, "DEVPATH", r.DevicePath, "Device file")->required();
    Positional(mv, "NEWNAME", r.NewName, "New name, a plain name")->required();

    CLI::App* screenshot = AddCommand(app, r, "screenshot", "Fetch the device's screen picture");
    Positional(screenshot, "LOCAL", r.LocalPath,
               "Local file, folder to copy into, or - for standard output (default Bitmap.bmp)");

    CLI::App* key = AddCommand(app, r, "key", "Send each character of TEXT as a key (key data 0)");
    Positional(key, "TEXT", r.Text, "Characters to type, UTF-8, with \\r \\n \\t \\e \\b \\\\ \\xNN")
        ->required();
    key->footer("Example: linkbench key 'hello\\r' types hello and Enter; \\e is Esc.");

    AddCommand(app, r, "kill", "Stop the device's server");

    CLI::App* doctor =
        AddCommand(app, r, "doctor", "Time the serial line and say what keeps a copy from its limit");
    Positional(doctor, "PORT", r.DoctorPort, "Serial port to check, as with -p (default: as -p says)");
    doctor->footer("Serial only. Times the version command and the blocks of a 16 KiB scratch file sent\n"
                   "to the device's root (and deleted again), prints each block's turnaround and the\n"
                   "share of the line's limit a copy reaches, and below 95 % its cause and the fix.");

    CLI::App* upgrade =
        AddCommand(app, r, "upgrade", "Replace the device's ROM image from a ROM upgrade file");
    Positional(upgrade, "ROMFILE", r.LocalPath, "ROM upgrade file (*.rmg)")->required();
    upgrade->add_flag("-y,--yes", r.Yes, "Do not ask before erasing (required when not on a terminal)");
    upgrade
        ->add_option("--reset-wait", r.ResetWaitSeconds,
                     "How long to wait for the device's boot loader once asked to reset it (default 90)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600));
    upgrade->footer(
        "Serial only. The device's system is erased before the new one is sent; Ctrl+C gives up.");

    CLI::App* compress = AddCommand(app, r, "compress", "Write the compressed image stream of a file");
    Positional(compress, "IN", r.LocalPath, "File to compress, or - for standard input")->required();
    Positional(compress, "OUT", r.OutputPath, "Compressed stream to write, or - for standard output")
        ->required();

    CLI::App* mount = AddCommand(app, r, "mount", "Show the device's files as a folder, until unmounted");
    Positional(mount, "MOUNTPOINT", r.MountPoint, "An existing folder of yours")->required();
    mount->add_flag("-f,--foreground", r.Foreground, "Stay in the foreground and log to stderr");
    mount
        ->add_option("--listing-seconds", r.ListingSeconds,
                     "How long a folder's listing is believed (default 5)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 3600));
    mount->add_flag("--allow-other", r.AllowOther, "Let other users enter the folder too");
    mount
        ->add_option("--write-back", r.WriteBackSeconds,
                     "Send a closed file once it has been quiet this long, not on close")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 3600));
    mount->add_flag("--status", r.MountStatus, "List the sends still to come of the mount on MOUNTPOINT");
    mount->footer("Detaches once the folder is mounted and the device answered; the system log has\n"
                  "what happens then. 'linkbench umount MOUNTPOINT' (or fusermount3 -u), Ctrl+C\n"
                  "and SIGTERM unmount. The device cannot make or remove folders, and renames\n"
                  "within a folder only; owners are kept while it is mounted, modes and times\n"
                  "for each device across mounts (a change on the device that keeps a file's size\n"
                  "is not seen by rsync's quick check).");

    CLI::App* umount = AddCommand(app, r, "umount", "Unmount a folder that linkbench mount made");
    Positional(umount, "MOUNTPOINT", r.MountPoint, "The mounted folder")->required();

    CLI::App* agent =
        AddCommand(app, r, "agent", "Run the agent that lets your programs share the device's lines");
    CLI::Option* agentForeground =
        agent->add_flag("-f,--foreground", r.Foreground, "Stay in the foreground and log to stderr");
    CLI::Option* idle = agent
                            ->add_option("--idle-seconds", r.IdleSeconds,
                                         "End once no program has used it this long; 0: never (default 60)")
                            ->type_name("SECONDS")
                            ->check(CLI::Range(0, 86400));
    CLI::Option* stop = agent->add_flag("--stop", r.AgentStop, "End the running agent, closing its lines");
    agent->add_flag("--status", r.AgentStatus, "Show the running agent's lines and who uses them")
        ->excludes(stop)
        ->excludes(agentForeground)
        ->excludes(idle);
    stop->excludes(agentForeground)->excludes(idle);
    agent->footer("Every program of yours (the window, the command line, the mount) reaches the\n"
                  "device through it, one turn at a time; the first that needs it starts it.\n"
                  "Detaches once it listens; the system log has what happens then. Its socket\n"
                  "is in $XDG_RUNTIME_DIR/linkbench. LINKBENCH_AGENT=off runs a program alone.");

    CLI::App* batch = AddCommand(app, r, "batch", "Run commands from FILE on one connection, one a line");
    Positional(batch, "FILE", r.LocalPath, "Commands, one a line as after linkbench; - for standard input")
        ->required();
    batch->add_flag("-k,--keep-going", r.KeepGoing, "Go on after a command fails");
    batch->footer("Each line is a command and its arguments, as typed after linkbench and its\n"
                  "options; quote words with blanks in '...' or \"...\"; a backslash is a plain\n"
                  "character. Blank lines and lines starting with # are skipped. Stops at the\n"
                  "first failure unless -k; the exit status is 1 when any command failed.\n"
                  "A device folder is listed once for the whole batch, and again only after a\n"
                  "command of the batch changed it (or any other than ls, get, put, rm, mv ran).");
}

// "ADDR", "ADDR:PORT", "[V6]" or "[V6]:PORT", told at once rather than
// after the connection failed; empty when well formed.
std::string CheckAddress(const std::string& address)
{
    // Used for the check alone: both parts are dropped and the request keeps the address as it was
    // typed.
    std::string host;
    int port = 0;
    try {
        SplitHostPort(address, host, port);
    } catch (const TError&) {
        // Returned as text, not thrown, because CLI::Validator expects a message on failure and an
        // empty string on success. ApplyEnvironment relies on the same convention.
        return "not an address with a port from 1 to 65535: " + address;
    }
    return host.empty() ? "no host in " + address : std::string();
}

// The "Usage:" line of a command's help and where to read more.
std::string ShortUsage(CLI::App& command)
{
    // A subcommand's help knows just its own name, so the program's name is passed in to go before
    // it; the top-level app already carries it.
    std::istringstream help(command.get_parent() ? command.help("linkbench") : command.help());
    std::string line;
    std::string usage;
    while (std::getline(help, line))
        if (line.rfind("Usage:", 0) == 0) {
            usage = line;
            break;
        }
    // For ls the second line reads: Run 'linkbench ls --help' for more. For the whole program the
    // name is left out.
    const std::string name = command.get_parent() ? " " + command.get_name() : "";
    return usage + "\nRun 'linkbench" + name + " --help' for more.";
}

// The command being parsed when an error came; the whole program when none.
CLI::App& Chosen(CLI::App& app)
{
    // An empty filter returns the defined subcommands, not just the parsed ones; count() then
    // finds the one the parser had entered, even when it stopped halfway with an error.
    for (CLI::App* command : app.get_subcommands({}))
        if (command->count() > 0)
            return *command;
    return app;
}

// What was given for get: the last of two or more names is the local one.
void SplitGetArguments(TRequest& request)
{
    // Example: get a.txt b.txt notes/ leaves a.txt and b.txt in DevicePaths and puts notes/ in
    // LocalPath. A single name is a device file and LocalPath is not touched.
    if (request.Command == "get" && request.DevicePaths.size() >= 2) {
        request.LocalPath = request.DevicePaths.back();
        request.DevicePaths.pop_back();
    }
}

// Raises TUsageError for what the parser cannot see.
void CheckCombinations(TRequest& request)
{
    if (request.Command == "put") {
        const bool fromInput = std::count(request.LocalPaths.begin(), request.LocalPaths.end(), "-") > 0;
        // Together with the next check this means - must stand alone: beside other files it fails
        // without --as for lack of a name, and with --as because there is more than one file.
        if (!request.DeviceName.empty() && request.LocalPaths.size() != 1)
            throw TUsageError("--as names one file only", request.Usage);
        if (fromInput && request.DeviceName.empty())
            throw TUsageError("standard input has no name: give --as NAME", request.Usage);
    }
    if (request.Quiet && request.Verbose)
        throw TUsageError("-q and -v do not go together", request.Usage);
}

// The first word that is neither an option nor a global option's value, when
// it names no command; empty otherwise.
std::string UnknownCommand(CLI::App& app, const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Steps over the option's value, so that in -p ttyS1 ls the word looked up is ls. The
        // forms with = carry their value in the same word and are passed over as options below. A
        // new global option that takes a value must be added here, or its value is taken for a
        // command.
        if (arg == "-p" || arg == "--port" || arg == "-H" || arg == "--host") {
            ++i;
            continue;
        }
        if (arg == "--")
            return i + 1 < args.size() ? args[i + 1] : "";
        if (!arg.empty() && arg[0] == '-')
            continue;
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == arg)
                return "";
        // Reached for the first plain word when no subcommand has that name; later words are not
        // looked at, as they would be arguments.
        return arg;
    }
    // No plain word at all is not an unknown command: the parser deals with it, as a call for help
    // or a missing command.
    return "";
}

// Parses into request with app, turning the parser's errors into ours.
void Parse(CLI::App& app, std::vector<std::string> args, TRequest& request)
{
    // Done before the parser, which would see a misspelt command as a missing one; this way the
    // message names the word.
    if (const std::string unknown = UnknownCommand(app, args); !unknown.empty())
        throw TUsageError("unknown command '" + unknown + "'", "Run 'linkbench --help' for the commands.");
    // args is a copy, so reversing it leaves the caller's words in order.
    std::reverse(args.begin(), args.end()); // CLI11 takes a reversed vector
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        // Help and version requests derive from ParseError too. Without these two handlers the
        // last one would turn them into usage errors, and the callers could not tell them apart.
        throw;
    } catch (const CLI::CallForVersion&) {
        throw;
    } catch (const CLI::ExtrasError& e) {
        CLI::App& chosen = Chosen(app);
        if (&chosen == &app && !app.remaining().empty())
            throw TUsageError("unknown command '" + app.remaining().front() + "'",
                              "Run 'linkbench --help' for the commands.");
        throw TUsageError(e.what(), ShortUsage(chosen));
    } catch (const CLI::RequiredError& e) {
        CLI::App& chosen = Chosen(app);
        // With no subcommand entered, what is missing is the command itself; otherwise it is one
        // of that command's required arguments, which CLI11 names.
        throw TUsageError(&chosen == &app ? "no command given" : e.what(), ShortUsage(chosen));
    } catch (const CLI::ParseError& e) {
        throw TUsageError(e.what(), ShortUsage(Chosen(app)));
    }
    // Set before CheckCombinations, which puts it into its errors. Both later steps also need
    // request.Command, set by the callback during the parse.
    request.Usage = ShortUsage(Chosen(app));
    SplitGetArguments(request);
    CheckCombinations(request);
}

} // namespace

void ApplyEnvironment(TRequest& request, bool portGiven, bool hostGiven, const char* port, const char* host)
{
    // Either option on the command line overrules both variables, so two variables set at once are
    // an error only when neither option was given.
    if (portGiven || hostGiven)
        return;
    // A variable that is set but empty counts as not set.
    const bool hasPort = port && *port;
    const bool hasHost = host && *host;
    if (hasPort && hasHost)
        throw TUsageError("LINKBENCH_PORT and LINKBENCH_HOST are both set: give -p or -H",
                          "Run 'linkbench --help' for more.");
    if (hasHost) {
        // The value did not pass through the parser, so it gets here the same check that -H has
        // there.
        const std::string problem = CheckAddress(host);
        if (!problem.empty())
            throw TUsageError("LINKBENCH_HOST: " + problem, "Run 'linkbench --help' for more.");
        request.Host = host;
    } else if (hasPort) {
        request.Port = port;
    }
}

bool ParseCommandLine(int argc, char** argv, TRequest& request)
{
    CLI::App app("Linkbench: files, keys and screen of an Orvane Tessel over a serial line or TCP/IP",
                 "linkbench");
    app.footer(kMainFooter);
    app.require_subcommand(1);
    app.fallthrough();
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
    app.set_version_flag("--version", std::string("linkbench ") + LinkbenchVersion::kText,
                         "Print the program's version and exit");
    CLI::Option* port = app.add_option("-p,--port", request.Port,
                                       "Serial port path, or auto (default): probe every listed port")
                            ->type_name("NAME");
    CLI::Option* host = app.add_option("-H,--host", request.Host, "TCP/IP instead (port 46601 unless given)")
                            ->type_name("ADDR[:PORT]")
                            ->check(CLI::Validator(CheckAddress, ""))
                            ->excludes(port);
    app.add_flag("--legacy", request.Legacy, "Legacy mode instead of Tessel mode");
    app.add_flag("-q,--quiet", request.Quiet, "No progress bar and no summary; errors only");
    app.add_flag("-v,--verbose", request.Verbose,
                 "Also the link's status lines (and progress when not on a terminal)");
    DefineCommands(app, request);
    CLI::App* help = app.add_subcommand("help", "Print this help, or a command's")->group("Commands");
    std::string helpTopic;
    help->add_option("COMMAND", helpTopic, "Command to explain")->type_name("");

    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        Parse(app, args, request);
        if (help->count() > 0) {
            CLI::App* topic = helpTopic.empty() ? &app : nullptr;
            if (!topic) {
                try {
                    topic = app.get_subcommand(helpTopic);
                } catch (const CLI::OptionNotFound&) {
                    throw TUsageError("unknown command '" + helpTopic + "'",
                                      "Run 'linkbench --help' for the commands.");
                }
            }
            // The whole program's help, not that of the help command just parsed.
            std::cout << (topic == &app
                              ? app.get_formatter()->make_help(&app, "linkbench", CLI::AppFormatMode::Normal)
                              : topic->help("linkbench"));
            return false;
        }
    } catch (const CLI::CallForHelp& e) {
        app.exit(e);
        return false;
    } catch (const CLI::CallForVersion& e) {
        app.exit(e);
        return false;
    }
    if (!request.DoctorPort.empty()) {
        if (port->count() > 0 || host->count() > 0)
            throw TUsageError("doctor PORT names the port: give it or -p/-H, not both", request.Usage);
        request.Port = request.DoctorPort;
    }
    ApplyEnvironment(request, port->count() > 0 || !request.DoctorPort.empty(), host->count() > 0,
                     std::getenv("LINKBENCH_PORT"), std::getenv("LINKBENCH_HOST"));
    return true;
}

void ParseBatchCommand(const std::vector<std::string>& words, TRequest& request)
{
    // Global options belong to the batch's own command line.
    TRequest line;
    line.Port = request.Port;
    line.Host = request.Host;
    line.Legacy = request.Legacy;
    line.Quiet = request.Quiet;
    line.Verbose = request.Verbose;
    CLI::App app("", "linkbench");
    app.require_subcommand(1);
    DefineCommands(app, line);
    try {
        Parse(app, words, line);
    } catch (const CLI::CallForHelp&) {
        throw TUsageError("help is not a command of a batch", "");
    }
    if (line.Command == "batch")
        throw TUsageError("a batch cannot run another batch", "");
    if (line.Command == "mount")
        throw TUsageError("mount is not a command of a batch: it keeps its own connection", "");
    if (line.Command == "agent")
        throw TUsageError("agent is not a command of a batch: it runs on its own", "");
    if (!line.DoctorPort.empty())
        throw TUsageError("doctor checks the batch's own line: give no PORT", "");
    request = line;
}
