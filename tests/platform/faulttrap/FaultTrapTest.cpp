/*
 * Checks the crash reporter from outside a process that dies. In the first test, a forked child
 * starts the reporter, points it at a dump folder and raises one fatal signal. The parent then
 * checks that the child still ended by that signal and that exactly one "crash-" report, naming
 * the signal and holding a backtrace, landed in the sandbox. The second test checks that null and
 * empty folders are refused, that Stop before Start returns 0, and that Start and Stop swap the
 * SIGSEGV handler in and back out.
 */
#include "platform/faulttrap/FaultTrap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace vel::faulttrap;

namespace {

// Collects the full paths of entries whose names start with "crash-" (rfind at position 0 is a
// prefix test); a missing folder yields an empty list, which fails the size check.
std::vector<std::string> Reports(const std::string& folder)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("crash-", 0) == 0)
                out.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

TEST(FaultTrap, AFatalSignalLeavesAReportWithABacktraceAndStillEndsTheProcess)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer takes fatal signals for its own report first, so what
    // reaches the reporter differs from a plain build; the plain build runs
    // this test.
    GTEST_SKIP() << "fatal signals belong to AddressSanitizer in this build";
#endif
    struct Case
    {
        int sig;
        const char* name;
    };
    for (Case c : {Case{SIGSEGV, "SIGSEGV"}, Case{SIGABRT, "SIGABRT"}, Case{SIGFPE, "SIGFPE"}}) {
        SCOPED_TRACE(c.name);
        vel::test::Sandbox sandbox;
        // The signal is raised in a child so the handler can end that process without ending the
        // test runner.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit code 3 marks a failure to set up, so the parent can tell it apart from a death
            // by the signal.
            if (!FaultTrapStart() || !FaultTrapSetDumpFolder("C:\\gtkocxexception"))
                _exit(3);
            raise(c.sig);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The previous handler gets the signal again: the default one ends
        // the process by it; a sanitizer's handler (a sanitizer build) ends
        // it with its own failing exit code.
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.sig);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_NE(WEXITSTATUS(status), 0);
            EXPECT_NE(WEXITSTATUS(status), 3) << "the reporter did not start";
            EXPECT_NE(WEXITSTATUS(status), 4) << "the signal did not end the process";
        }
        // The Windows-style path the child passed is expected to appear under the sandbox's C
        // drive.
        auto reports = Reports(sandbox.Drive('C') + "/gtkocxexception");
        ASSERT_EQ(reports.size(), 1u);
        std::ifstream in(reports[0]);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
        // More than three line breaks means frames follow the header and the "Backtrace:" line.
        EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 3) << "frames listed";
    }
}

TEST(FaultTrap, StopRestoresThePreviousHandlersAndBadFoldersAreRefused)
{
    EXPECT_EQ(FaultTrapSetDumpFolder(nullptr), 0);
    EXPECT_EQ(FaultTrapSetDumpFolder(""), 0);
    EXPECT_EQ(FaultTrapStop(), 0) << "not started";
    struct sigaction before
    {
    }, during{}, after{};
    sigaction(SIGSEGV, nullptr, &before);
    ASSERT_EQ(FaultTrapStart(), 1);
    sigaction(SIGSEGV, nullptr, &during);
    // The handler pointer is compared, not the flags, so only a swapped handler counts.
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(FaultTrapStop(), 1);
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

} // namespace
