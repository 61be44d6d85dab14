/*
 * Checks ctrlhost::ParseCallRequest, which turns a JSON call body into a CallRequest, or fills an
 * error text and returns false. The first test runs a table of bodies, each either accepted or
 * refused with one exact error text. The second checks how accepted arguments become automation
 * Variants and when the call's id is kept as JSON text to be echoed back.
 */
#include "tools/ctrlhost/CtrlHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vel;
using automation::Variant;

namespace {

TEST(CallRequest, AcceptsWellFormedCallsAndRefusesTheRest)
{
    struct Case
    {
        const char* what;
        std::string body;
        const char* error; // nullptr: accepted
    };
    // Accepted bodies carry a text page and key; the table puts this head in front of each op's
    // own fields, and the key cases leave it out on purpose.
    const std::string head = R"("page":"p","key":"k",)";
    // 4294967296 is one past the unsigned 32-bit range, so it is refused with the same error as an
    // obj given as text. Seventeen zeros exceed the 16-argument limit. 1.5 and a nested object
    // fail as argument types, while 99999999999 is a whole number refused for its range.
    const Case cases[] = {
        {"create", "{" + head + R"("op":"create","progId":"A.B.1"})", nullptr},
        {"invoke by name", "{" + head + R"("op":"invoke","obj":1,"method":"M","args":[1,"x",true,null]})",
         nullptr},
        {"invoke by dispid", "{" + head + R"("op":"invoke","obj":1,"dispid":-552})", nullptr},
        {"release", "{" + head + R"("op":"release","obj":3})", nullptr},
        {"not JSON", "{page", "malformed call"},
        {"not an object", "[1,2]", "malformed call"},
        {"no key", R"({"page":"p","op":"create","progId":"x"})", "malformed call"},
        {"key not text", R"({"page":"p","key":5,"op":"create","progId":"x"})", "malformed call"},
        {"unknown op", "{" + head + R"("op":"destroy","obj":1})", "unknown op"},
        {"create without progId", "{" + head + R"("op":"create"})", "progId missing"},
        {"obj not a number", "{" + head + R"("op":"invoke","obj":"1","method":"M"})", "obj missing"},
        {"obj out of range", "{" + head + R"("op":"invoke","obj":4294967296,"method":"M"})", "obj missing"},
        {"no method", "{" + head + R"("op":"invoke","obj":1})", "method missing"},
        {"args not an array", "{" + head + R"("op":"invoke","obj":1,"method":"M","args":{}})",
         "args must be an array of at most 16 values"},
        {"17 args",
         "{" + head + R"("op":"invoke","obj":1,"method":"M","args":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})",
         "args must be an array of at most 16 values"},
        {"object arg", "{" + head + R"("op":"invoke","obj":1,"method":"M","args":[{"a":1}]})",
         "unsupported argument type"},
        {"fraction", "{" + head + R"("op":"invoke","obj":1,"method":"M","args":[1.5]})",
         "unsupported argument type"},
        {"huge number", "{" + head + R"("op":"invoke","obj":1,"method":"M","args":[99999999999]})",
         "number out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctrlhost::CallRequest call;
        std::string error;
        // A fresh call and error for each case, so nothing from an earlier case carries over.
        bool ok = ctrlhost::ParseCallRequest(c.body, call, error);
        // ok must be true exactly when the case expects no error; on a mismatch the streamed error
        // shows which text came back.
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(CallRequest, ArgumentsBecomeVariantsAndOnlyPlainIdsAreEchoed)
{
    ctrlhost::CallRequest call;
    std::string error;
    ASSERT_TRUE(ctrlhost::ParseCallRequest(
        R"({"page":"p","key":"k","op":"invoke","obj":2,"method":"GTKSendMsg","args":["bob","\u4f60\u597d",4294967295,false,null],"id":"c-7"})",
        call, error))
        << error;
    EXPECT_EQ(call.obj, 2);
    EXPECT_EQ(call.method, "GTKSendMsg");
    ASSERT_EQ(call.args.size(), 5u);
    EXPECT_EQ(call.args[0], Variant::Str(u"bob"));
    EXPECT_EQ(call.args[1], Variant::Str(u"\u4f60\u597d"));
    EXPECT_EQ(call.args[2], Variant::Int(-1)) << "the unsigned range folds into 32 bits";
    EXPECT_EQ(call.args[3], Variant::Bool(false));
    EXPECT_EQ(call.args[4], Variant());
    // The id is kept as raw JSON with its quotes, ready to be written back as it came.
    EXPECT_EQ(call.idJson, "\"c-7\"");

    // An id as deep as the body allows is not echoed: writing it back would
    // recurse through every level on the worker's stack.
    std::string deep = R"({"page":"p","key":"k","op":"release","obj":1,"id":)" + std::string(20000, '[') +
                       std::string(20000, ']') + "}";
    // The deep id does not stop the request from parsing; only idJson stays empty.
    ctrlhost::CallRequest deepCall;
    ASSERT_TRUE(ctrlhost::ParseCallRequest(deep, deepCall, error)) << error;
    EXPECT_EQ(deepCall.idJson, "");
}

} // namespace
