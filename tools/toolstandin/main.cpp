// Stands in for one of the suite's tool programs: records the command line
// it was started with and ends. Installed under the names the library
// looks for (VelVideoPlayer.exe, PicNote\PicNote.exe, ...), it shows what
// the library would have handed the real tool.
//
// Each start appends one line to the file VEL_TOOL_LOG names, or else to
// "started.log" beside the program: the name it was started as, then every
// argument, separated by blanks. An argument that is empty or holds a blank,
// a tab, a line break or a double quote is written in double quotes, with
// '"' and '\' inside escaped by a backslash and line breaks as \n and \r;
// others are written as they are, so Windows paths stay readable. The line goes out in one write
// to a file opened for appending, so tools started together do not mix
// their lines.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool NeedsQuotes(const std::string& a)
{
    if (a.empty())
        return true;
    for (char c : a)
        if (c == ' ' || c == '\t' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

std::string Quoted(const std::string& a)
{
    if (!NeedsQuotes(a))
        return a;
    std::string out = "\"";
    for (char c : a) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

std::string BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string LogPath(const char* self)
{
    if (const char* log = std::getenv("VEL_TOOL_LOG"); log && *log)
        return log;
    std::string dir = self;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "/started.log";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 1)
        return 2;
    std::string line = Quoted(BaseName(argv[0]));
    for (int i = 1; i < argc; ++i)
        line += " " + Quoted(argv[i]);
    line += "\n";
    std::string log = LogPath(argv[0]);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "veltoolstandin: cannot open %s: %s\n", log.c_str(), std::strerror(errno));
        return 1;
    }
    ssize_t written = write(fd, line.data(), line.size());
    close(fd);
    return written == ssize_t(line.size()) ? 0 : 1;
}
