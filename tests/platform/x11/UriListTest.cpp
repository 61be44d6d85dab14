// text/uri-list in and out: which lines name local files, and how paths
// are escaped on the way out.

#include "platform/x11/UriList.h"
#include "platform/fs/WinPath.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vel;
using vel::x11::PathsFromUriList;
using vel::x11::UriListFromPaths;

TEST(UriList, LocalFileLinesBecomePaths)
{
    test::Sandbox sandbox;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    struct Case
    {
        std::string list;
        std::vector<std::string> hostPaths;
    } cases[] = {
        {"file:///tmp/a.mp4\r\n", {"/tmp/a.mp4"}},
        {"file:///tmp/a.mp4", {"/tmp/a.mp4"}}, // no line end after the last line
        {"file:///tmp/a.mp4\nfile:///tmp/b.jpg\n", {"/tmp/a.mp4", "/tmp/b.jpg"}},
        {"# a comment\r\nfile:///x\r\n", {"/x"}},
        {"file://localhost/srv/v.mp4\r\n", {"/srv/v.mp4"}},
        {"file://" + std::string(host) + "/srv/v.mp4\r\n", {"/srv/v.mp4"}},
        {"file://other-host.invalid/srv/v.mp4\r\n", {}}, // another machine's file
        {"file:///tmp/%E6%A1%88%E4%BB%B6%2042.mp4\r\n", {"/tmp/案件 42.mp4"}},
        {"file:///tmp/bad%2\r\n", {}},   // cut escape
        {"file:///tmp/bad%zz\r\n", {}},  // not hex
        {"file:///tmp/nul%00x\r\n", {}}, // an escaped NUL names no file
        {"http://example.invalid/x.mp4\r\n", {}},
        {"file://\r\n", {}},
        {"\r\n\r\n", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> want;
        for (const auto& p : c.hostPaths)
            want.push_back(fs::FromHost(p));
        EXPECT_EQ(PathsFromUriList(c.list), want) << c.list;
    }
}

TEST(UriList, PathsGoOutEscapedAndComeBackTheSame)
{
    test::Sandbox sandbox;
    std::vector<std::u16string> paths = {fs::FromHost("/tmp/case 42/a b.mp4"),
                                         fs::FromHost("/tmp/现场#1%.jpg"),
                                         fs::FromHost("/tmp/plain-file_1.txt")};
    std::string list = UriListFromPaths(paths);
    EXPECT_EQ(list.substr(0, list.find("\r\n")), "file:///tmp/case%2042/a%20b.mp4");
    EXPECT_EQ(list.find('#'), std::string::npos);
    EXPECT_EQ(PathsFromUriList(list), paths);
    // A path with no host form is left out.
    EXPECT_EQ(UriListFromPaths({u"Q:\\unmapped\\x.mp4"}), "");
}
