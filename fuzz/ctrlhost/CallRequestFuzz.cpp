// Arbitrary bytes as the body of a page's call to the control host.
// Oracles: nothing crashes or hangs (deeply nested JSON included); an
// accepted call names a known op, has at most 16 arguments of the kinds a
// page may send, and an echoed id is a plain value.

#include "tools/ctrlhost/CtrlHost.h"

#include <cstdlib>
#include <string_view>

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ctrlhost::CallRequest call;
    std::string error;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    if (!ctrlhost::ParseCallRequest(body, call, error)) {
        if (error.empty())
            abort();
        return 0;
    }
    if (call.op != "create" && call.op != "invoke" && call.op != "release")
        abort();
    if (call.args.size() > 16)
        abort();
    for (const automation::Variant& v : call.args)
        if (v.Type() == automation::VarType::Str8)
            abort(); // pages send UTF-8, which becomes UTF-16
    if (!call.idJson.empty() && (call.idJson[0] == '[' || call.idJson[0] == '{'))
        abort();
    return 0;
}
