#pragma once
// The suite's tool programs in a test's sandbox: the stand-in from
// tools/toolstandin copied under every name the lists start (the picture
// marking tool in its own folder), the registry's InstallPath pointing at
// them, and the log of how they were started.

#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vel::test {

class ToolStandIns
{
public:
    // Installs into `installPath` (a Windows path on a sandbox drive) and
    // sends every start's line to a log in the sandbox.
    ToolStandIns(const Sandbox& box, const std::u16string& installPath)
        : m_log(box.Root() + "/tools-started.log")
    {
        std::string folder = fs::ToHost(installPath);
        std::filesystem::create_directories(folder + "/PicNote");
        const std::string standIn = BinaryDir() + "/tools/toolstandin/veltoolstandin";
        for (const char* name : {"VelVideoPlayer.exe", "VelVideoConverter.exe", "VelVideoEditor.exe",
                                 "VelSpeedMeasure.exe", "VelSizeMeasure.exe", "PicNote/PicNote.exe"})
            std::filesystem::copy_file(standIn, folder + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(registry::CreateKey(registry::Hive::LocalMachine, u"SOFTWARE\\Velmora\\VelMediaKit"), 0u);
        registry::Key key;
        EXPECT_EQ(key.Open(registry::Hive::LocalMachine, u"SOFTWARE\\Velmora\\VelMediaKit",
                           registry::Access::Write),
                  0u);
        key.SetValue(u"InstallPath", registry::Value::String(installPath));
        setenv("VEL_TOOL_LOG", m_log.c_str(), 1);
    }
    ~ToolStandIns() { unsetenv("VEL_TOOL_LOG"); }

    // The lines logged so far, once there are at least `count` (the tools
    // run as processes of their own; waits at most 20 s).
    std::vector<std::string> Lines(size_t count) const
    {
        std::vector<std::string> lines;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            lines.clear();
            std::ifstream in(m_log);
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
            if (lines.size() >= count || std::chrono::steady_clock::now() > until)
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    std::string m_log;
};

} // namespace vel::test
