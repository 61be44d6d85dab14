// The screenshot control as a host uses it: the module registered in the
// sandbox registry, the control created by ProgID, captures driven through
// the capture component's selection window with the robot, uploads against
// the reference storage service.
#include "framegrab/CIScreenShotActiveX.h"
#include "framegrab/FrameGrabXTypeLib.h"
#include "framegrab/ScreenShotResult.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/registry/Registry.h"
#include "support/Loopback.h"
#include "support/Sandbox.h"
#include "tests/platform/screencapture/PatternWindow.h"
#include "tools/vaultserver/VaultService.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

using namespace vel;
using namespace vel::automation;
using namespace vel::gui;

namespace {

TEST(ResultXml, ChildrenInOrderWithEmptyValuesAsEmptyElements)
{
    // The upload case fills every field, so none of its elements may come out empty.
    framegrab::ScreenShotResult upload;
    upload.operateType = 3;
    upload.picId = u"00ab";
    upload.fileName = u"C:\\a&b.jpg";
    upload.fileSize = 1234;
    upload.errorCode = u"0";
    upload.errorMsg = u"上传成功";
    struct Case
    {
        framegrab::ScreenShotResult result;
        const char16_t* expected;
    };
    // The expected texts show the format. The declaration ends with "\n" while each element line
    // ends with "\r\n". Empty values become self-closing elements. '&' is escaped, but non-ASCII
    // text such as the error message is kept literal rather than turned into references.
    const Case cases[] = {
        {framegrab::LocalResult(framegrab::kOpCaptureToPath, u"D:\\shots\\x.jpg", 5120),
         u"<?xml version=\"1.0\" "
         u"encoding=\"UTF-8\"?>\n<Result>\r\n<OperateType>1</OperateType>\r\n<PicID/>\r\n"
         u"<FileName>D:\\shots\\x.jpg</FileName>\r\n<FileSize>5120</FileSize>\r\n<ErrorCode>0</ErrorCode>\r\n"
         u"<ErrorMsg/>\r\n</Result>"},
        {framegrab::LocalResult(framegrab::kOpCaptureDefault, u"C:\\y.jpg", 77),
         u"<?xml version=\"1.0\" "
         u"encoding=\"UTF-8\"?>\n<Result>\r\n<OperateType>2</OperateType>\r\n<PicID/>\r\n"
         u"<FileName/>\r\n<FileSize/>\r\n<ErrorCode>0</ErrorCode>\r\n<ErrorMsg/>\r\n</Result>"},
        {upload,
         u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Result>\r\n<OperateType>3</OperateType>\r\n"
         u"<PicID>00ab</PicID>\r\n<FileName>C:\\a&amp;b.jpg</FileName>\r\n<FileSize>1234</FileSize>\r\n"
         u"<ErrorCode>0</ErrorCode>\r\n<ErrorMsg>上传成功</ErrorMsg>\r\n</Result>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16ToUtf8(framegrab::BuildResultXml(c.result)), Utf16ToUtf8(c.expected));
}

std::string ModulePath()
{
    return vel::test::BinaryDir() + "/framegrab/libFrameGrabX.so";
}

template <class F> F Entry(const char* name)
{
    // RTLD_NOW resolves every symbol at load time, so a module with unresolved symbols fails here.
    // Opening the same path again returns the already loaded module.
    void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    // Yields nullptr both when the module cannot be loaded and when the symbol is absent, so a
    // caller can test the result alone.
    return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
}

std::u16string Text(const std::u16string& key, std::u16string_view name = u"")
{
    registry::Key k;
    registry::Value v;
    if (k.Open(registry::Hive::CurrentUser, u"Software\\Classes\\" + key) != 0 || k.QueryValue(name, v) != 0)
        return u"<none>";
    return v.Text();
}

TEST(Module, RegistersBothProgIdsAndCreatesTheClassByEither)
{
    vel::test::Sandbox sandbox;
    auto reg = Entry<int32_t (*)()>("DllRegisterServer");
    auto unreg = Entry<int32_t (*)()>("DllUnregisterServer");
    auto install = Entry<int32_t (*)(int32_t, const char16_t*)>("DllInstall");
    auto canUnload = Entry<int32_t (*)()>("DllCanUnloadNow");
    auto getClass = Entry<int32_t (*)(const char*, const char*, void**)>("DllGetClassObject");
    // dlerror explains the most recent dlopen or dlsym failure.
    ASSERT_TRUE(reg && unreg && install && canUnload && getClass) << dlerror();

    ASSERT_EQ(reg(), 0);
    const std::u16string clsid = Utf8ToUtf16(framegrab::kClsid);
    // Both the versioned ProgID (with its name as spelled) and the version-independent one must
    // lead to the same CLSID, and CurVer must point to the versioned one.
    EXPECT_EQ(Text(u"FrameGrabX.IScreenShotActiv.1\\CLSID"), clsid);
    EXPECT_EQ(Text(u"FrameGrabX.IScreenShotActiveX\\CLSID"), clsid);
    EXPECT_EQ(Text(u"FrameGrabX.IScreenShotActiveX\\CurVer"), u"FrameGrabX.IScreenShotActiv.1");
    EXPECT_EQ(Text(u"CLSID\\" + clsid), u"IScreenShotActiveX Class");
    EXPECT_EQ(Text(u"CLSID\\" + clsid + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(Text(u"CLSID\\" + clsid + u"\\VersionIndependentProgID"), u"FrameGrabX.IScreenShotActiveX");
    EXPECT_EQ(Text(u"TypeLib\\" + Utf8ToUtf16(framegrab::kLibId) + u"\\1.0"), u"FrameGrabX 1.0 类型库");
    EXPECT_EQ(Text(u"AppID\\FrameGrabX.DLL", u"AppID"), Utf8ToUtf16(framegrab::kAppId));
    EXPECT_EQ(Text(u"AppID\\" + Utf8ToUtf16(framegrab::kAppId)), u"FrameGrabX");

    // With no control alive, the module reports it can be unloaded (0).
    EXPECT_EQ(canUnload(), 0);
    for (const char* progId : {"FrameGrabX.IScreenShotActiv.1", "FrameGrabX.IScreenShotActiveX"}) {
        SCOPED_TRACE(progId);
        Created made = CreateObject(progId, true);
        ASSERT_EQ(made.result, kOk) << made.error;
        EXPECT_EQ(made.object->SafetyOptions(), kSafeForScripting | kSafeForInitializing);
        DispId id = 0;
        // The name is passed all in lower case, so the name lookup must ignore case.
        EXPECT_EQ(made.object->GetIDOfName("capturetoplatform", id), kOk);
        EXPECT_EQ(id, 2);
        // made is destroyed at the end of each iteration, so the count of live controls drops back
        // and the call after the loop returns 0 again.
        EXPECT_EQ(canUnload(), 1); // a control lives
    }
    EXPECT_EQ(canUnload(), 0);

    void* factory = nullptr;
    EXPECT_EQ(getClass(framegrab::kClsid.data(), "IClassFactory", &factory), 0);
    EXPECT_NE(factory, nullptr);
    // A request that fails must also reset the out pointer to null.
    EXPECT_NE(getClass("{00000000-0000-0000-0000-000000000000}", nullptr, &factory), 0);
    EXPECT_EQ(factory, nullptr);
    EXPECT_NE(getClass(framegrab::kClsid.data(), "IUnknownThing", &factory), 0);

    EXPECT_EQ(unreg(), 0);
    // After unregistering, creating by ProgID fails with kErrClassNotRegistered, and the type
    // library key is gone as well.
    EXPECT_EQ(CreateObject("FrameGrabX.IScreenShotActiveX", true).result, kErrClassNotRegistered);
    EXPECT_FALSE(registry::KeyExists(registry::Hive::CurrentUser,
                                     u"Software\\Classes\\TypeLib\\" + Utf8ToUtf16(framegrab::kLibId)));
    // DllInstall with 1 and "user" registers again, and with 0 it unregisters. Object creation is
    // checked after each call.
    EXPECT_EQ(install(1, u"user"), 0);
    EXPECT_EQ(CreateObject("FrameGrabX.IScreenShotActiv.1", true).result, kOk);
    EXPECT_EQ(install(0, nullptr), 0);
    EXPECT_EQ(CreateObject("FrameGrabX.IScreenShotActiv.1", true).result, kErrClassNotRegistered);
}

// ---- Captures through the control ----------------------------------------------

struct Heard
{
    std::string name;
    std::u16string text;
    ThreadId thread = 0;
};

class Control : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("VEL_ACP", "65001", 1);
        Screen::SetScreenSize({800, 600});
        // The pattern window fills the whole 800x600 screen, so every selection in these tests
        // lands on known pixels.
        ui.Call([&] { ASSERT_TRUE(pattern.Open(800, 600)); });
        robot.WaitIdle();
        ASSERT_EQ(Entry<int32_t (*)()>("DllRegisterServer")(), 0);
        Created made = CreateObject("FrameGrabX.IScreenShotActiveX", true);
        ASSERT_EQ(made.result, kOk) << made.error;
        control = std::move(made.object);
        // The fixture's sink records the event name, its first argument as text (empty if there is
        // none) and the thread it ran on. It then wakes WaitHeard.
        control->Events().Advise([this](const EventInfo& e, const std::vector<Variant>& args) {
            std::lock_guard lock(mutex);
            heard.push_back({e.name, args.empty() ? u"" : *args[0].AsStr16(), CurrentThreadId()});
            wake.notify_all();
        });

        vault::ServiceOptions options;
        // The storage service keeps its data inside the sandbox, and its only account is alice
        // with password pw-a.
        options.dataDir = sandbox.Root() + "/vault";
        options.users = {{"alice", "pw-a"}};
        service = std::make_unique<vault::VaultService>(options);
        std::string error;
        ASSERT_TRUE(service->Start(error)) << error;
    }
    void TearDown() override
    {
        robot.WaitIdle();
        if (HasFailure())
            Screen::SaveScreen(vel::test::BinaryDir() + "/gui-snapshots/FrameGrab.failed.png");
        // The control is released before the pattern window is destroyed, while the UI thread
        // still runs.
        control.reset();
        ui.Call([&] { pattern.Destroy(); });
    }

    int32_t Call(const char* method, std::vector<Variant> args)
    {
        Variant result;
        EXPECT_EQ(control->InvokeByName(method, args, result), kOk);
        // A result that is not an integer becomes -999, which no expected return value matches.
        return result.AsInt() ? *result.AsInt() : -999;
    }
    // Drags a selection and confirms it with Enter.
    void Select(gfx::Rect r)
    {
        robot.WaitIdle();
        // The drag ends one pixel inside the right and bottom edges, which are treated as
        // exclusive.
        robot.Drag({r.left, r.top}, {r.right - 1, r.bottom - 1});
        robot.Key(kVkReturn);
    }
    // Waits (bounded) until `count` events were heard and the worker is done.
    std::vector<Heard> WaitHeard(size_t count)
    {
        std::unique_lock lock(mutex);
        // With count 0 the predicate is already true, so there is no wait. The worker still
        // finishes below, so any event it fires is recorded before the list is returned.
        wake.wait_for(lock, std::chrono::seconds(20), [&] { return heard.size() >= count; });
        // The lock must be released here, because the sink takes the same mutex while the worker
        // finishes, and holding it would deadlock.
        lock.unlock();
        Entry<int32_t (*)()>("AutomationTerminateModule")(); // waits for the worker
        lock.lock();
        return heard;
    }
    static std::string Child(const std::u16string& xml, const std::string& name)
    {
        std::smatch m;
        std::string text = Utf16ToUtf8(xml);
        // Only plain element text is matched (no '<' inside). A self-closing element gives "", and
        // an element that is absent gives "<missing>", so the two cases stay distinct.
        if (std::regex_search(text, m, std::regex("<" + name + ">([^<]*)</" + name + ">")))
            return m[1];
        if (text.find("<" + name + "/>") != std::string::npos)
            return "";
        return "<missing>";
    }

    // Members are destroyed in reverse order, so the sandbox outlives the service, the control and
    // the windows.
    vel::test::Sandbox sandbox;
    UiThread ui;
    capture::test::PatternWindow pattern;
    Robot robot;
    std::unique_ptr<Object> control;
    std::unique_ptr<vault::VaultService> service;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Heard> heard;
};

TEST_F(Control, CancelledCaptureFiresNothing)
{
    EXPECT_EQ(Call("CaptureToLocal", {Variant::Str(u"")}), 0);
    robot.WaitIdle();
    // Escape closes the selection window without a capture.
    robot.Key(kVkEscape);
    EXPECT_TRUE(WaitHeard(0).empty());
    // No file may be left in the default folder either.
    EXPECT_TRUE(fs::List(CIScreenShotActiveX::DefaultFolder() + u"\\*.jpg").empty());
}

TEST_F(Control, CaptureToPathReplacesTheFileAndReportsItsSize)
{
    std::string host = sandbox.Root() + "/shot.jpg";
    vel::test::Sandbox::WriteHostFile(host, "old contents");
    EXPECT_EQ(Call("CaptureToLocal", {Variant::Str(Utf8ToUtf16(host))}), 0);
    EXPECT_FALSE(fs::Exists(Utf8ToUtf16(host))); // deleted before the capture
    // The selection is 120 by 90 pixels at (50, 60).
    Select(gfx::Rect::FromXYWH(50, 60, 120, 90));
    auto events = WaitHeard(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "NotifyResult");
    EXPECT_EQ(Child(events[0].text, "OperateType"), "1");
    EXPECT_EQ(Child(events[0].text, "FileName"), host);
    auto size = fs::FileSize(Utf8ToUtf16(host));
    ASSERT_TRUE(size);
    // The reported size must equal the size of the file that was actually written.
    EXPECT_EQ(Child(events[0].text, "FileSize"), std::to_string(*size));
    EXPECT_EQ(Child(events[0].text, "ErrorCode"), "0");
}

TEST_F(Control, CaptureToTheDefaultFolderNamesNoFile)
{
    EXPECT_EQ(Call("CaptureToLocal", {Variant::Str(u"")}), 0);
    Select(gfx::Rect::FromXYWH(10, 10, 40, 30));
    auto events = WaitHeard(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Child(events[0].text, "OperateType"), "2");
    EXPECT_EQ(Child(events[0].text, "FileName"), "");
    // Exactly one file named img_*.jpg is created in the default folder.
    EXPECT_EQ(fs::List(CIScreenShotActiveX::DefaultFolder() + u"\\img_*.jpg").size(), 1u);
}

TEST_F(Control, MissingPlatformFieldsReturnFalseAndStartNothing)
{
    size_t windows = TopLevelWindows().size();
    struct Case
    {
        const char16_t* ip;
        int32_t port;
        const char16_t* user;
        const char16_t* password;
    };
    // Each case blanks one required field, either as port 0 or as an empty string, while the
    // others stay valid.
    const Case cases[] = {{u"127.0.0.1", 0, u"alice", u"pw-a"},
                          {u"", 80, u"alice", u"pw-a"},
                          {u"127.0.0.1", 80, u"", u"pw-a"},
                          {u"127.0.0.1", 80, u"alice", u""}};
    // Every call returns 1, the opposite of the 0 seen on success elsewhere.
    for (const Case& c : cases)
        EXPECT_EQ(Call("CaptureToPlatform", {Variant::Str(c.ip), Variant::Int(c.port), Variant::Str(c.user),
                                             Variant::Str(c.password), Variant::Int(1)}),
                  1);
    robot.WaitIdle();
    // No selection window may open for any of the calls.
    EXPECT_EQ(TopLevelWindows().size(), windows);
    EXPECT_TRUE(WaitHeard(0).empty());
}

TEST_F(Control, UploadIsAnnouncedThenReportedWithTheStoredId)
{
    EXPECT_EQ(Call("CaptureToPlatform", {Variant::Str(u"127.0.0.1"), Variant::Int(service->Port()),
                                         Variant::Str(u"alice"), Variant::Str(u"pw-a"), Variant::Int(1)}),
              0);
    Select(gfx::Rect::FromXYWH(300, 200, 160, 100));
    auto events = WaitHeard(2);
    ASSERT_EQ(events.size(), 2u);
    // The upload is announced first, with the local file path as the argument, and the result
    // follows.
    EXPECT_EQ(events[0].name, "NotifyUpload");
    EXPECT_EQ(events[1].name, "NotifyResult");
    const std::u16string& xml = events[1].text;
    EXPECT_EQ(Child(xml, "OperateType"), "3");
    EXPECT_EQ(Child(xml, "ErrorCode"), "0");
    std::string id = Child(xml, "PicID");
    // The PicID must name a file the service actually stored, and its bytes must equal those of
    // the local capture.
    std::string stored = service->PathOf(id);
    ASSERT_FALSE(stored.empty()) << Utf16ToUtf8(xml);
    std::u16string local = events[0].text;
    EXPECT_EQ(Child(xml, "FileName"), Utf16ToUtf8(local));
    EXPECT_EQ(fs::ReadFile(local), fs::ReadFile(Utf8ToUtf16(stored)));
    EXPECT_EQ(Child(xml, "FileSize"), std::to_string(fs::FileSize(local).value_or(0)));
    // The free-threaded sink heard both on the worker, not on the page's thread.
    EXPECT_EQ(events[0].thread, events[1].thread);
}

TEST_F(Control, FailedUploadsEndInAnXmlWithTheError)
{
    uint16_t downPort = 0;
    // A port that was listened on and then closed right away, so connections to it are refused.
    close(vel::test::ListenOnLoopback(downPort, 1));
    // A peer that answers every request with a page of HTML.
    uint16_t garbagePort = 0;
    int garbage = vel::test::ListenOnLoopback(garbagePort, 4);
    std::thread peer([garbage] {
        // The peer serves connections until accept fails, which the shutdown of the listening
        // socket further down causes.
        for (int c; (c = accept(garbage, nullptr, nullptr)) >= 0;) {
            char buf[65536];
            std::string in;
            // The request is read only up to the end of its headers. The body is never read.
            while (in.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, size_t(n));
            }
            shutdown(c, SHUT_RD);
            const char* answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n<html></html>";
            (void)!send(c, answer, strlen(answer), MSG_NOSIGNAL);
            close(c);
        }
    });
    struct Case
    {
        const char* what;
        uint16_t port;
        const char16_t* password;
        const char* code;
    };
    const Case cases[] = {
        {"wrong password", service->Port(), u"nope", "401"},
        {"service down", downPort, u"pw-a", "603"},
        {"garbage answer", garbagePort, u"pw-a", "604"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Events from the previous case are cleared under the lock, because the sink may still
            // append to the list.
            std::lock_guard lock(mutex);
            heard.clear();
        }
        EXPECT_EQ(
            Call("CaptureToPlatform", {Variant::Str(u"127.0.0.1"), Variant::Int(c.port),
                                       Variant::Str(u"alice"), Variant::Str(c.password), Variant::Int(0)}),
            0);
        Select(gfx::Rect::FromXYWH(20, 20, 60, 60));
        auto events = WaitHeard(2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(Child(events[1].text, "OperateType"), "3");
        // Each failure is reported in a result document: 401 for the wrong password, 603 for a
        // refused connection and 604 for the HTML answer. ErrorMsg is not empty and PicID is.
        EXPECT_EQ(Child(events[1].text, "ErrorCode"), c.code);
        EXPECT_NE(Child(events[1].text, "ErrorMsg"), "");
        EXPECT_EQ(Child(events[1].text, "PicID"), "");
    }
    // Shutting down the listening socket makes the peer's accept fail, so its loop ends and join
    // returns.
    shutdown(garbage, SHUT_RDWR);
    close(garbage);
    peer.join();
    // None of the failed uploads may leave anything stored.
    EXPECT_EQ(service->StoredCount(), 0u);
}

TEST_F(Control, ASecondCaptureReplacesTheFirst)
{
    std::string first = sandbox.Root() + "/first.jpg";
    EXPECT_EQ(Call("CaptureToLocal", {Variant::Str(Utf8ToUtf16(first))}), 0);
    robot.WaitIdle();
    // The first capture's selection is dragged but never confirmed with Enter.
    robot.Drag({10, 10}, {100, 100});
    // The second call comes while the first capture is still open. Only the upload's two events
    // follow, and only one picture is stored.
    EXPECT_EQ(Call("CaptureToPlatform", {Variant::Str(u"127.0.0.1"), Variant::Int(service->Port()),
                                         Variant::Str(u"alice"), Variant::Str(u"pw-a"), Variant::Int(0)}),
              0);
    Select(gfx::Rect::FromXYWH(200, 200, 50, 50));
    auto events = WaitHeard(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "NotifyUpload");
    EXPECT_EQ(Child(events[1].text, "OperateType"), "3");
    EXPECT_FALSE(fs::Exists(Utf8ToUtf16(first)));
    EXPECT_EQ(service->StoredCount(), 1u);
}

TEST_F(Control, ASinkAdvisedOnAUiThreadHearsOnThatThread)
{
    ThreadId uiHeard = 0;
    std::atomic<int> count{0};
    // This sink is advised on the UI thread, in addition to the fixture's free-threaded sink.
    ui.Call([&] {
        control->Events().Advise([&](const EventInfo&, const std::vector<Variant>&) {
            uiHeard = CurrentThreadId();
            ++count;
        });
    });
    EXPECT_EQ(Call("CaptureToLocal", {Variant::Str(Utf8ToUtf16(sandbox.Root() + "/t.jpg"))}), 0);
    Select(gfx::Rect::FromXYWH(30, 30, 40, 40));
    auto events = WaitHeard(1);
    ASSERT_EQ(events.size(), 1u);
    // The UI sink hears the one event exactly once, on the UI thread, while the fixture's sink
    // hears it on another thread.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(uiHeard, ui.Id());
    EXPECT_NE(events[0].thread, ui.Id());
}

} // namespace
