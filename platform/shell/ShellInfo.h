#pragma once
// What the shell says about names and drives: the clean-up of a name typed
// for a file or folder, and the size and free space of a drive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel::shell {

// The name a file or folder typed as `name` gets: characters no name may
// hold (control characters and \ / : * ? " < > |) are dropped, blanks at
// both ends and dots at the end are trimmed. nullopt when nothing usable
// is left, for a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension) and for a name longer than 255 characters. A name
// is acceptable as it stands when this gives it back unchanged.
std::optional<std::u16string> CleanupName(std::u16string_view name);

struct DriveSpace
{
    uint64_t total = 0;
    uint64_t free = 0; // available to the caller
};
// The size and free space of the drive or share holding `path` (its root is
// asked); nullopt when that root does not exist. Free space comes through
// platform/fs, so a test's provider applies.
std::optional<DriveSpace> GetDriveSpace(std::u16string_view path);

} // namespace vel::shell
