#pragma once
// A SQLite VFS that fails chosen disk writes, for fault-injection tests.
//
// While it exists it is the default VFS, wrapping the one that was default
// before: every connection opened meanwhile (the stores open theirs with the
// default VFS) goes through it. Once armed with n, the n-th write from then
// on (a page or journal write, a sync, a truncation or a file deletion)
// fails with an I/O error; a persistent fault fails every later one as well,
// as a full or dying disk would, a transient one only that one.

#include <sqlite3.h>

namespace vel::evd::test {

class FaultVfs
{
public:
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    void Arm(int n, bool persistent);
    void Disarm();
    // Whether an armed fault has failed a write since Arm.
    bool Fired() const { return m_fired; }
    // Writes seen since Arm (counted also when disarmed).
    int Writes() const { return m_writes; }

    // Called by the file methods: true when this write must fail.
    bool NextWriteFails();

private:
    sqlite3_vfs m_vfs{};
    sqlite3_vfs* m_real = nullptr;
    int m_failAt = 0; // 0: not armed
    bool m_persistent = false;
    bool m_fired = false;
    int m_writes = 0;
};

} // namespace vel::evd::test
