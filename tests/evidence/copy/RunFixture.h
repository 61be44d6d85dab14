#pragma once
// A store sandbox for copy, move and delete tasks: a library root on D:,
// host-file helpers, and a task run to its end without a window.

#include "evidence/copy/CRunTask.h"
#include "tests/evidence/core/StoreFixture.h"

#include <filesystem>
#include <map>
#include <string>

namespace vel::evd::test {

// The content of a host file ("" when unreadable), in one read.
std::string ReadHostFile(const std::string& hostPath);

class RunTest : public StoreTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a Windows path.
    static std::string Host(std::u16string_view path);
    static void Write(std::u16string_view path, const std::string& bytes);
    static std::string Read(std::u16string_view path);
    static bool Exists(std::u16string_view path);
    // Every file below a host folder: relative path -> content.
    static std::map<std::string, std::string> Tree(const std::string& hostDir);

    // Prepares and executes (or only prepares) a task on this thread's
    // behalf; returns the state it ended in.
    static int32_t Run(CRunTask& task);
    static int32_t Prepare(CRunTask& task);
    static int32_t Execute(CRunTask& task);

    // Gives drives fixed free space in MB (others: none).
    static void SetFreeMb(std::map<char16_t, uint64_t> drives);

    int32_t root = 0; // the library root D:\Lib
};

} // namespace vel::evd::test
