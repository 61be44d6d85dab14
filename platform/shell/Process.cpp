/*
 * Starts host programs from Windows-style command lines and paths, opens files with the desktop's
 * opener and reveals items in a file manager. StartProgram splits a line with SplitCommandLine,
 * and StartProgramArgs resolves the program with ResolveProgram and checks the working folder.
 * SpawnDetached then starts the program in its own process group, and a background thread reaps
 * it. OpenWithDesktop hands a host path to the opener program. ShowInFileManager first asks a file
 * manager over the session D-Bus and otherwise opens the containing folder. Functions return 0 on
 * success or a Windows-style error code.
 */
#include "Process.h"

#include "Shell.h"
#include "platform/base/LastError.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <cerrno>
#include <cstdlib>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn, so the child inherits this process's environment.
extern char** environ;

namespace vel::shell {

namespace {

// Only space and tab separate words; other whitespace stays inside a word.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// True for an existing regular file. The execute bit is not checked here, so a file that cannot
// run is reported by the spawn itself.
bool IsRunnable(const std::string& host)
{
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reaps a started program in the background so it never stays a zombie.
void ReapLater(pid_t pid)
{
    // The thread captures only the pid. waitpid is retried when a signal interrupts it, and any
    // other failure ends the thread.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

uint32_t SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingHost)
{
    // argv points into program and args, which outlive the posix_spawn call; the list ends with a
    // null pointer, as exec requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The new program gets the standard streams and nothing else of ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // With an empty folder the child starts in this process's current directory.
    if (!workingHost.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingHost.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new process group, so a terminal's Ctrl+C meant for us spares it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno. The attribute and action
    // objects are released whether or not it succeeded.
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // ENOEXEC gets its own bad-format code; other errors go through ErrorFromErrno.
    if (rc != 0)
        return rc == ENOEXEC ? kErrorBadExeFormat : ErrorFromErrno(rc);
    // Only a started child is reaped, and its pid is not given to the caller.
    ReapLater(pid);
    return 0;
}

// VEL_OPEN_COMMAND, when set and non-empty, replaces xdg-open; it may be a bare name or a path.
std::string OpenCommand()
{
    if (const char* c = getenv("VEL_OPEN_COMMAND"); c && *c)
        return c;
    return "xdg-open";
}

// Walks PATH's colon-separated folders in order and returns the first dir/name that is a regular
// file with execute permission. Empty components are skipped, and an unset PATH finds nothing. For
// PATH=/usr/bin:/bin the candidates are /usr/bin/name, then /bin/name.
std::string FindOnPath(const std::string& name)
{
    const char* path = getenv("PATH");
    if (!path)
        return {};
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty() && IsRunnable(dir + "/" + name) && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
        // No colon left means the last component has just been checked.
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

// A name with a slash is taken as a path and only checked for being a regular file; a bare name is
// searched on PATH.
std::string HostProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return IsRunnable(name) ? name : std::string();
    return FindOnPath(name);
}

} // namespace

// Splits by the Windows rules. In the first word, the program, a quote only toggles quoting and
// backslashes are literal, so a quoted C:\Program Files\x.exe stays one word with its backslashes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> out;
    size_t i = 0, n = line.size();
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n)
        return out;
    // The program: no escapes, a quote only toggles.
    {
        std::u16string arg;
        bool quoted = false;
        for (; i < n; ++i) {
            char16_t c = line[i];
            if (c == u'"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && IsBlank(c))
                break;
            arg.push_back(c);
        }
        out.push_back(std::move(arg));
    }
    // Later words follow the escaping rules. 2n backslashes before a quote give n backslashes and
    // the quote still toggles; 2n+1 give n backslashes and a literal quote. Backslashes elsewhere
    // are literal, so a\\\"b yields a\"b.
    while (true) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::u16string arg;
        bool quoted = false;
        while (i < n) {
            char16_t c = line[i];
            if (c == u'\\') {
                size_t slashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    arg.append(slashes / 2, u'\\');
                    if (slashes % 2) {
                        arg.push_back(u'"');
                        ++i;
                    }
                    // An even count leaves the quote to the next round.
                } else {
                    arg.append(slashes, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                // Inside quotes a doubled quote is a literal quote and quoting goes on: "x""y"
                // yields x"y.
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg.push_back(u'"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            // An unquoted blank ends the word; blanks inside quotes are kept.
            if (!quoted && IsBlank(c))
                break;
            arg.push_back(c);
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

// Produces quoting that SplitCommandLine undoes for words after the program. A non-empty argument
// without blank or quote is returned as is, and an empty one becomes a pair of quotes.
std::u16string QuoteArgument(std::u16string_view argument)
{
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos)
        return std::u16string(argument);
    std::u16string out = u"\"";
    size_t slashes = 0;
    for (char16_t c : argument) {
        // Backslashes are only counted until the next character shows whether they precede a
        // quote.
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        if (c == u'"') {
            // Before a quote the run is doubled and one more backslash escapes the quote: a"b
            // becomes "a\"b".
            out.append(slashes * 2 + 1, u'\\');
            out.push_back(u'"');
        } else {
            out.append(slashes, u'\\');
            out.push_back(c);
        }
        slashes = 0;
    }
    out.append(slashes * 2, u'\\'); // before the closing quote
    out.push_back(u'"');
    return out;
}

// On failure returns an empty string and sets *error; on success sets it to 0. A name without an
// extension is tried bare, then with .exe.
std::string ResolveProgram(std::u16string_view program, uint32_t* error)
{
    auto fail = [&](uint32_t code) {
        if (error)
            *error = code;
        return std::string();
    };
    if (program.empty())
        return fail(kErrorFileNotFound);
    // A backslash, slash or colon marks a name with a folder, which is looked up only where it
    // points.
    bool hasFolder = program.find_first_of(u"\\/:") != std::u16string_view::npos;
    bool hasExtension = !fs::Extension(program).empty();
    std::vector<std::u16string> names{std::u16string(program)};
    if (!hasExtension)
        names.push_back(std::u16string(program) + u".exe");
    if (hasFolder) {
        std::u16string folder = fs::RemoveLastComponent(program);
        // A folder part that is not a directory reports path-not-found rather than file-not-found.
        if (!folder.empty() && !fs::IsDirectory(folder) && program.size() > 3)
            return fail(kErrorPathNotFound);
        for (auto& name : names) {
            std::string host = fs::ToHost(name);
            if (IsRunnable(host)) {
                if (error)
                    *error = 0;
                return host;
            }
        }
        return fail(kErrorFileNotFound);
    }
    // The executable's own folder wins over PATH for each name. For tool the order is
    // exe-folder/tool, PATH tool, exe-folder/tool.exe, then PATH tool.exe.
    for (auto& name : names) {
        std::u16string beside = fs::Join(ExecutableDirectory(), name);
        if (std::string host = fs::ToHost(beside); IsRunnable(host)) {
            if (error)
                *error = 0;
            return host;
        }
        if (std::string host = FindOnPath(Utf16ToUtf8(name)); !host.empty()) {
            if (error)
                *error = 0;
            return host;
        }
    }
    return fail(kErrorFileNotFound);
}

// The program is resolved first, so an unknown program fails before the working folder is checked.
// The folder must convert to a host path and be a directory, or the result is
// kErrorDirectoryInvalid.
uint32_t StartProgramArgs(std::u16string_view program, const std::vector<std::u16string>& arguments,
                          std::u16string_view workingFolder)
{
    uint32_t error = 0;
    std::string host = ResolveProgram(program, &error);
    if (host.empty())
        return error;
    std::string workingHost;
    if (!workingFolder.empty()) {
        workingHost = fs::ToHost(workingFolder);
        if (workingHost.empty() || !fs::IsDirectory(workingFolder))
            return kErrorDirectoryInvalid;
    }
    std::vector<std::string> args;
    // Arguments are passed as UTF-8 without path conversion.
    for (auto& a : arguments)
        args.push_back(Utf16ToUtf8(a));
    return SpawnDetached(host, args, workingHost);
}

// The first word of the split line is the program and the rest are its arguments; a blank line
// gives file-not-found.
uint32_t StartProgram(std::u16string_view commandLine, std::u16string_view workingFolder)
{
    std::vector<std::u16string> parts = SplitCommandLine(commandLine);
    if (parts.empty())
        return kErrorFileNotFound;
    std::u16string program = parts.front();
    parts.erase(parts.begin());
    return StartProgramArgs(program, parts, workingFolder);
}

// The path must exist, and the opener receives its host path as the only argument. The result says
// only whether the opener started; when no opener program is found, it is kErrorNoAssociation.
uint32_t OpenWithDesktop(std::u16string_view path)
{
    std::string host = fs::ToHost(path);
    if (host.empty() || !fs::Exists(path))
        return kErrorFileNotFound;
    std::string opener = HostProgram(OpenCommand());
    if (opener.empty())
        return kErrorNoAssociation;
    return SpawnDetached(opener, {host}, {});
}

std::string FileUri(std::string_view hostPath)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : hostPath) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

namespace {

// Asks a file manager on the session bus to show the item; false when there
// is no bus or nobody there answers.
bool ShowItemOnBus(const std::string& uri)
{
    GError* err = nullptr;
    // Without a session bus address the function returns false and keeps no error.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!address) {
        g_clear_error(&err);
        return false;
    }
    // A connection of our own: the shared one of the library would outlive
    // a bus that a test or a session replaced.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!bus) {
        g_clear_error(&err);
        return false;
    }
    // ShowItems takes a null-terminated URI array and a startup id, here empty; the call waits up
    // to 5000 ms for a reply.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    bool ok = reply != nullptr;
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&err);
    // Once the connection exists it is closed and released whether or not the call succeeded.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return ok;
}

} // namespace

// Falls back to opening the containing folder with the desktop opener when no file manager answers
// on the bus.
uint32_t ShowInFileManager(std::u16string_view path)
{
    std::string host = fs::ToHost(path);
    if (host.empty() || !fs::Exists(path))
        return kErrorFileNotFound;
    if (ShowItemOnBus(FileUri(host)))
        return 0;
    std::u16string folder = fs::RemoveLastComponent(path);
    // A parent of the form C: gets a backslash so the drive root opens; an item without a parent
    // opens itself.
    if (folder.size() == 2 && folder[1] == u':')
        folder += u'\\';
    return OpenWithDesktop(folder.empty() ? path : std::u16string_view(folder));
}

} // namespace vel::shell
