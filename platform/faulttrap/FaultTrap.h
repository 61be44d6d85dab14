#pragma once
// The crash reporter: once started, a fatal signal (segmentation fault, bus
// error, illegal instruction, arithmetic fault, abort) writes a report into
// the dump folder, "crash-<pid>-<seconds>.txt" with the signal, the faulting
// address and a backtrace, and then lets the signal end the process as it
// would have. The folder is a Windows path (mapped through platform/fs); it
// is mapped and created when it is set, because nothing may allocate once a
// crash is under way.
//
// The three operations the control imports by number:
//   1 FaultTrapStart           non-zero when the reporter is available
//   3 FaultTrapSetDumpFolder   the folder for reports
//   2 FaultTrapStop            restores the previous signal handlers

namespace vel::faulttrap {

int FaultTrapStart();
int FaultTrapSetDumpFolder(const char* windowsPath);
int FaultTrapStop();

// The host folder reports go to ("" before a folder is set).
const char* DumpFolder();

} // namespace vel::faulttrap
