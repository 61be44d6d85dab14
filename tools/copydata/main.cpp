// Sends WM_COPYDATA to a window of another process, the way a helper
// program answers the window whose handle it got on its command line.
//
//   velcopydata -h 0x<process handle> [-s 0x<sender>] [-d <data value>]
//               (-t <text> | -f <file>) [-a] [-o <answer file>]
//
// -t sends the text as UTF-8 bytes, or with -a in the ANSI code page, with a
// closing NUL; -f sends a file's bytes as they are. The window's answer is
// written to the answer file (decimal) when one is named. Exit status: 0
// delivered, 1 not delivered, 2 bad arguments.

#include "platform/base/Strings.h"
#include "platform/gui/CopyData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: velcopydata -h 0x<handle> [-s 0x<sender>] [-d <value>] (-t <text> | -f <file>) "
                 "[-a] [-o <answer file>]\n");
    return 2;
}

bool ParseNumber(const char* s, uint64_t& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s, &end, 0);
    return errno == 0 && end && *end == 0 && end != s;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t target = 0, sender = 0, value = 0;
    bool haveTarget = false, haveBytes = false, ansi = false;
    std::string bytes, text, answerFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc && a != "-a")
            return Usage();
        if (a == "-h") {
            haveTarget = ParseNumber(argv[++i], target);
        } else if (a == "-s") {
            if (!ParseNumber(argv[++i], sender))
                return Usage();
        } else if (a == "-d") {
            if (!ParseNumber(argv[++i], value))
                return Usage();
        } else if (a == "-t") {
            text = argv[++i];
            haveBytes = true;
        } else if (a == "-f") {
            std::ifstream in(argv[++i], std::ios::binary);
            if (!in)
                return Usage();
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            haveBytes = true;
        } else if (a == "-a") {
            ansi = true;
        } else if (a == "-o") {
            answerFile = argv[++i];
        } else {
            return Usage();
        }
    }
    if (!haveTarget || !haveBytes)
        return Usage();
    if (!text.empty() || bytes.empty()) {
        if (!text.empty())
            bytes = ansi ? vel::Utf16ToAnsi(vel::Utf8ToUtf16(text)) : text;
        bytes.push_back('\0');
    }
    auto answer = vel::gui::SendCopyData(target, sender, uintptr_t(value), bytes);
    if (!answer) {
        std::fprintf(stderr, "velcopydata: the window could not be reached\n");
        return 1;
    }
    if (!answerFile.empty()) {
        std::ofstream out(answerFile);
        out << *answer << "\n";
    }
    return 0;
}
