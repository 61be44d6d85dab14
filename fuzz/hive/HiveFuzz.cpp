// Fuzz entry for the hive file reader: any bytes as the text of either hive.
// A refused text must say why; an accepted one must write back to a text
// that reads again and writes back the same.

#include "platform/registry/HiveFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vel::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
        KeyNode root;
        std::string error;
        if (!ParseHiveText(text, hive, root, error)) {
            if (error.empty())
                abort(); // refused without a reason
            continue;
        }
        const std::string once = FormatHiveText(root, hive);
        KeyNode again;
        if (!ParseHiveText(once, hive, again, error))
            abort(); // the writer produced text the reader refuses
        if (FormatHiveText(again, hive) != once)
            abort(); // not stable after one round
    }
    return 0;
}
