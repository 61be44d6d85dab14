#pragma once
// Starting programs and handing files to the desktop.
//
// A program is started from a command line in the form the suite builds
// them ("\"C:\\Tools\\Player.exe\" \"D:\\case\\a.mp4\" -a"): the line is split
// into arguments by the quoting rules programs on the suite's platform use
// (SplitCommandLine), the program's Windows path is mapped to the host
// through platform/fs, and the program is spawned with the arguments as a
// vector. No shell ever sees a string built from outside input.
//
// Nothing here waits for a started program: its exit is collected in the
// background so it never lingers as a zombie.
//
// Results are 0 or the Windows error code of the failure (2 the program is
// missing, 3 its folder is missing, 5 not executable, 193 not a program).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel::shell {

inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorDirectoryInvalid = 267;
inline constexpr uint32_t kErrorNoAssociation = 1155;

// Splits a command line into arguments. The first is the program: it ends
// at the first blank or tab, or, when it starts with a quote, at the next
// quote (backslashes are plain characters there). In later arguments blanks
// and tabs separate outside quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part; 2n+1 give n and a
// literal quote; inside a quoted part a doubled quote gives one quote;
// backslashes not before a quote are plain.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
// Quotes one argument so that SplitCommandLine gives it back unchanged
// (left as it is when it needs no quotes).
std::u16string QuoteArgument(std::u16string_view argument);

// The host path the program of a command line runs from: a path with a
// folder goes through platform/fs; a bare name is looked up in the folder
// of the running program and then along PATH. A name without an extension
// is also tried with ".exe". Empty with the error code when not found.
std::string ResolveProgram(std::u16string_view program, uint32_t* error = nullptr);

// Starts the program of `commandLine` with its arguments and returns at
// once: 0, or the error code of the failure. `workingFolder` (a Windows
// path) is the new program's current folder when not empty.
uint32_t StartProgram(std::u16string_view commandLine, std::u16string_view workingFolder = {});
// The same with the program and its arguments given apart.
uint32_t StartProgramArgs(std::u16string_view program, const std::vector<std::u16string>& arguments,
                          std::u16string_view workingFolder = {});

// The "open" verb: hands a file or folder to the desktop's opener
// ("xdg-open" unless VEL_OPEN_COMMAND names another program) without
// waiting. 2 when the path does not exist, 1155 when there is no opener.
uint32_t OpenWithDesktop(std::u16string_view path);

// Shows a file selected in the desktop's file manager: through the
// file-manager interface on the session bus when a file manager answers
// there, else by opening its folder. 0 or an error code.
uint32_t ShowInFileManager(std::u16string_view path);

// The file URI of a host path ("file:///a%20b/%E4%B8%AD.txt"); every byte
// but unreserved characters and '/' is escaped.
std::string FileUri(std::string_view hostPath);

} // namespace vel::shell
