// The window tree and handles, painting, teardown, objects that die while
// their handlers run, and the platform's details (copy data, minimising,
// focus, the backend, size limits, dialog units). Sends, posts and timers
// are in WindowMessagingTest.cpp.

#include "GuiTest.h"

#include "platform/gui/Backend.h"
#include "platform/gui/Dialog.h"
#include "platform/gui/Edit.h"
#include "platform/gui/Input.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Paint.h"
#include "platform/gui/System.h"

#include <functional>
#include <thread>

using namespace vel::gui;
using namespace vel::gui::test;
namespace gfx = vel::gfx;

class WindowTree : public GuiTest
{
};

TEST_F(WindowTree, HandlesNameWindowsForLifeAndAreNeverReused)
{
    Recorder top;
    ASSERT_TRUE(top.Create(nullptr, R(10, 10, 300, 200), kWsPopup));
    Recorder a, b, c;
    ASSERT_TRUE(a.CreateChild(top, R(0, 0, 50, 20), kWsVisible, 101));
    ASSERT_TRUE(b.CreateChild(top, R(0, 30, 50, 20), kWsVisible, 102));
    ASSERT_TRUE(c.CreateChild(b, R(1, 1, 10, 10), kWsVisible, 103));
    std::vector<WindowHandle> handles{top.Handle(), a.Handle(), b.Handle(), c.Handle()};
    // After sorting, unique returns end only when no two handles are equal.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
    EXPECT_EQ(Window::FromHandle(b.Handle()), &b);
    EXPECT_EQ(top.ChildById(102), &b);
    // ChildById searches direct children only, so the grandchild's id 103 is not found from top.
    EXPECT_EQ(top.ChildById(103), nullptr) << "dialog items are direct children only";
    // Children are kept in creation order, the first one at the top.
    EXPECT_EQ(top.Children(), (std::vector<Window*>{&a, &b}));
    EXPECT_EQ(c.TopLevel(), &top);
    EXPECT_TRUE(top.IsAncestorOf(&c));
    EXPECT_FALSE(a.IsAncestorOf(&c));
    EXPECT_EQ(CheckWindowTree(), "");

    WindowHandle old = c.Handle();
    ASSERT_TRUE(top.Destroy());
    EXPECT_FALSE(a.IsWindow());
    EXPECT_FALSE(c.IsWindow());
    EXPECT_EQ(Window::FromHandle(old), nullptr);
    Recorder later;
    ASSERT_TRUE(later.Create(nullptr, R(0, 0, 10, 10), kWsPopup));
    EXPECT_NE(later.Handle(), old);
    // A new handle is larger than every earlier one, so a stale handle can never name a later
    // window.
    EXPECT_GT(later.Handle(), *std::max_element(handles.begin(), handles.end()));
    later.Destroy();
}

TEST_F(WindowTree, DestroyTellsTheParentFirstAndFreesChildrenFirst)
{
    std::vector<std::string> order;
    // Each instance appends its destroy and ncdestroy notices to one shared log, tagged with its
    // name.
    struct Named : Window
    {
        std::vector<std::string>* order;
        std::string name;
        void OnDestroy() override { order->push_back("destroy " + name); }
        void OnNcDestroy() override { order->push_back("ncdestroy " + name); }
    };
    Named top, kid, grandkid;
    for (auto* n : {&top, &kid, &grandkid})
        n->order = &order;
    top.name = "top", kid.name = "kid", grandkid.name = "grandkid";
    ASSERT_TRUE(top.Create(nullptr, R(0, 0, 100, 100), kWsPopup));
    ASSERT_TRUE(kid.CreateChild(top, R(0, 0, 50, 50), kWsVisible, 1));
    ASSERT_TRUE(grandkid.CreateChild(kid, R(0, 0, 10, 10), kWsVisible, 2));
    top.Destroy();
    // WM_DESTROY goes from the top down and WM_NCDESTROY from the bottom up, so a parent's final
    // notice comes after all its children's.
    EXPECT_EQ(order, (std::vector<std::string>{"destroy top", "destroy kid", "destroy grandkid",
                                               "ncdestroy grandkid", "ncdestroy kid", "ncdestroy top"}));
}

TEST_F(WindowTree, CreationMessagesComeInOrderAndAFailedCreateLeavesNothing)
{
    Recorder w;
    ASSERT_TRUE(w.Create(nullptr, R(5, 5, 120, 80), kWsPopup | kWsVisible | kWsCaption));
    // Only keeps just these message kinds in arrival order. The first three are fixed, while size,
    // move and show may follow in any order; kWsVisible leads to exactly one show.
    auto seq = w.Only({kWmNcCreate, kWmNcCalcSize, kWmCreate, kWmSize, kWmMove, kWmShowWindow});
    ASSERT_GE(seq.size(), 5u);
    EXPECT_EQ(seq[0], kWmNcCreate);
    EXPECT_EQ(seq[1], kWmNcCalcSize);
    EXPECT_EQ(seq[2], kWmCreate);
    EXPECT_EQ(w.Count(kWmShowWindow), 1);
    EXPECT_TRUE(w.IsVisible());
    w.Destroy();

    struct Refusing : Window
    {
        int OnCreate(const CreateStruct&) override { return -1; }
    };
    size_t before = WindowCount();
    Refusing r;
    EXPECT_FALSE(r.Create(nullptr, R(0, 0, 10, 10), kWsPopup));
    EXPECT_FALSE(r.IsWindow());
    // The refused creation must leave the global window count where it was.
    EXPECT_EQ(WindowCount(), before);
    Window noParent;
    // kWsChild with no parent is refused.
    EXPECT_FALSE(noParent.Create(nullptr, R(0, 0, 10, 10), kWsChild)) << "a child needs a parent";
}

TEST_F(WindowTree, ZOrderKeepsTopmostWindowsInFrontAndOwnedWindowsAboveOwners)
{
    Window a, b, topmost, owned;
    ASSERT_TRUE(a.Create(nullptr, R(0, 0, 100, 100), kWsPopup | kWsVisible));
    ASSERT_TRUE(topmost.Create(nullptr, R(0, 0, 100, 100), kWsPopup | kWsVisible, kWsExTopmost));
    ASSERT_TRUE(b.Create(nullptr, R(0, 0, 100, 100), kWsPopup | kWsVisible));
    ASSERT_TRUE(owned.Create(&a, R(0, 0, 50, 50), kWsPopup | kWsVisible));
    auto order = TopLevelWindows();
    EXPECT_EQ(order.front(), topmost.Handle()) << "a topmost window stays in front of later ones";
    a.BringToTop();
    order = TopLevelWindows();
    // The index in TopLevelWindows; a smaller index is nearer the front.
    auto pos = [&](const Window& w) {
        return std::find(order.begin(), order.end(), w.Handle()) - order.begin();
    };
    EXPECT_LT(pos(owned), pos(a)) << "an owned window stays above its owner";
    EXPECT_LT(pos(a), pos(b));
    EXPECT_EQ(pos(topmost), 0);
    EXPECT_EQ(CheckWindowTree(), "");
    for (Window* w : {&owned, &a, &b, &topmost})
        w->Destroy();
}

TEST_F(WindowTree, GeometryMapsBetweenClientWindowAndScreen)
{
    Window top, child;
    ASSERT_TRUE(top.Create(nullptr, R(100, 50, 300, 200), kWsPopup | kWsBorder | kWsVisible));
    ASSERT_TRUE(child.CreateChild(top, R(10, 20, 50, 40), kWsVisible, 1));
    EXPECT_EQ(top.ClientRectInWindow(), (Rect{1, 1, 299, 199})) << "a thin border takes one pixel a side";
    // 100 + 1 border + 10 = 111 and 50 + 1 + 20 = 71.
    EXPECT_EQ(child.WindowRect(), R(111, 71, 50, 40));
    EXPECT_EQ(child.ClientToScreen(Point{0, 0}), (Point{111, 71}));
    EXPECT_EQ(top.ScreenToClient(Point{111, 71}), (Point{10, 20}));
    child.Move(R(0, 0, 60, 30));
    EXPECT_EQ(child.ClientRect(), (Rect{0, 0, 60, 30}));
    top.Destroy();
}

class Painting : public GuiTest
{
};

namespace {
class Filler : public Window
{
public:
    gfx::Color color = gfx::Rgb(200, 0, 0);
    std::vector<Rect> painted;
    int erases = 0;

protected:
    // Returning true reports the background as handled. Each request is counted, so a test can see
    // whether an erase was asked for.
    bool OnEraseBkgnd(gfx::Canvas&) override
    {
        ++erases;
        return true;
    }
    void OnPaint() override
    {
        PaintContext pc(*this);
        painted.push_back(pc.Bounds());
        // Clearing the context touches only this window's area, which the child-painting test
        // checks on screen.
        pc.Canvas().Clear(gfx::PixelOf(color)); // only this window's own pixels
    }
};
} // namespace

TEST_F(Painting, InvalidAreasAreCombinedAndPaintedWhenIdle)
{
    Filler top;
    ASSERT_TRUE(top.Create(nullptr, R(100, 100, 200, 100), kWsPopup | kWsVisible));
    robot.WaitIdle();
    ASSERT_EQ(top.painted.size(), 1u);
    EXPECT_EQ(top.painted[0], (Rect{0, 0, 200, 100}));
    EXPECT_EQ(top.erases, 1);
    top.painted.clear();
    // false asks for no erase. The two rectangles are merged into one pending area.
    top.InvalidateRect({10, 10, 20, 20}, false);
    top.InvalidateRect({30, 5, 40, 15}, false);
    top.InvalidateRect({500, 500, 600, 600}); // outside: nothing
    EXPECT_TRUE(top.NeedsPaint());
    robot.WaitIdle();
    ASSERT_EQ(top.painted.size(), 1u) << "two invalid rectangles, one paint";
    // The union of {10,10,20,20} and {30,5,40,15}.
    EXPECT_EQ(top.painted[0], (Rect{10, 5, 40, 20}));
    EXPECT_EQ(top.erases, 1) << "no erase was asked for";
    EXPECT_FALSE(top.NeedsPaint());
    // The window starts at 100,100, so 150,150 is client 50,50. The red byte 0xC8 is 200, the
    // fill's red part, with an opaque alpha byte.
    EXPECT_EQ(Screen::PixelAt({150, 150}), 0xFFC80000u);
    top.Destroy();
}

TEST_F(Painting, ChildrenPaintOverTheirParentAndHiddenWindowsWait)
{
    Filler top, child;
    top.color = gfx::Rgb(0, 0, 255);
    child.color = gfx::Rgb(0, 255, 0);
    ASSERT_TRUE(top.Create(nullptr, R(0, 0, 100, 100), kWsPopup | kWsVisible));
    // Style 0 leaves the child hidden, so it gets no paint until shown.
    ASSERT_TRUE(child.CreateChild(top, R(10, 10, 20, 20), 0, 1)); // hidden
    robot.WaitIdle();
    EXPECT_TRUE(child.painted.empty()) << "a hidden window is not painted";
    EXPECT_EQ(Screen::PixelAt({15, 15}), 0xFF0000FFu);
    child.Show(kSwShow);
    robot.WaitIdle();
    EXPECT_EQ(child.painted.size(), 1u);
    EXPECT_EQ(Screen::PixelAt({15, 15}), 0xFF00FF00u);
    EXPECT_EQ(Screen::PixelAt({5, 5}), 0xFF0000FFu) << "the child's clear stayed in the child";
    // A child sticking out of its parent is cut at the parent's client area.
    child.Move(R(90, 90, 50, 50));
    robot.WaitIdle();
    EXPECT_EQ(Screen::PixelAt({95, 95}), 0xFF00FF00u);
    // Screen 105,105 is past the parent's 100 x 100 client, so the desktop shows there.
    EXPECT_EQ(Screen::PixelAt({105, 105}), gfx::PixelOf(Screen::DesktopColor()));
    top.Destroy();
}

TEST_F(Painting, AHandlerThatDoesNotPaintIsNotAskedForever)
{
    struct Lazy : Window
    {
        int paints = 0;
        void OnPaint() override { ++paints; } // neither paints nor asks for the default
    };
    Lazy w;
    ASSERT_TRUE(w.Create(nullptr, R(0, 0, 10, 10), kWsPopup | kWsVisible));
    // WaitIdle returning true within 2000 shows the queue settled. A single paint means the window
    // was marked painted after the handler even though it drew nothing.
    EXPECT_TRUE(robot.WaitIdle(2000));
    EXPECT_EQ(w.paints, 1);
    w.Destroy();
}

// A picture made off screen takes the surface's place whole, and the one
// it replaced comes back; a picture of another size is refused.
TEST_F(Painting, APreparedPictureTakesTheSurfacesPlaceInOneExchange)
{
    Filler child, top;
    top.color = gfx::Rgb(0, 0, 255);
    child.color = gfx::Rgb(200, 0, 0);
    ASSERT_TRUE(top.Create(nullptr, R(0, 0, 100, 100), kWsPopup | kWsVisible));
    ASSERT_TRUE(child.CreateChild(top, R(10, 10, 40, 30), kWsVisible, 1));
    robot.WaitIdle();
    gfx::Bitmap frame(40, 30, 0xFF00FF00u);
    // Only the leftmost 5 columns of the child's red surface are copied into the green frame.
    ASSERT_TRUE(child.CopyFromSurface(frame, {0, 0, 5, 30}));
    EXPECT_EQ(frame.Pixel(4, 29), 0xFFC80000u) << "copied from the surface";
    EXPECT_EQ(frame.Pixel(5, 0), 0xFF00FF00u) << "only the part asked for";
    ASSERT_TRUE(child.ExchangeSurface(frame));
    robot.WaitIdle();
    // Screen 12,12 is child 2,2, inside the copied red columns. Screen 30,20 is child 20,10, which
    // is still green.
    EXPECT_EQ(Screen::PixelAt({12, 12}), 0xFFC80000u);
    EXPECT_EQ(Screen::PixelAt({30, 20}), 0xFF00FF00u);
    // After the exchange, the frame holds the surface it replaced, which was red all over.
    EXPECT_EQ(frame.Pixel(30, 20), 0xFFC80000u) << "the picture it replaced";
    gfx::Bitmap wrong(41, 30);
    // A frame one pixel wider is refused, and the screen keeps the previous picture.
    EXPECT_FALSE(child.ExchangeSurface(wrong));
    EXPECT_EQ(Screen::PixelAt({30, 20}), 0xFF00FF00u);
    top.Destroy();
}

class Teardown : public GuiTest
{
};

TEST_F(Teardown, InputTimersAndMessagesDuringTeardownDoNoHarm)
{
    UiThread ui;
    struct Busy : Recorder
    {
        int ticks = 0;
        void OnTimer(uintptr_t) override { ++ticks; }
        void OnLButtonDown(uint32_t, Point) override { Destroy(); } // goes away in its own handler
        void OnDestroy() override { Post(kWmUser + 9); }
    };
    // The vector is reset explicitly so the objects are gone before the final timer check.
    auto windows = std::make_unique<std::vector<std::unique_ptr<Busy>>>();
    ui.Call([&] {
        for (int i = 0; i < 5; ++i) {
            auto b = std::make_unique<Busy>();
            // The windows are created on the UI thread, so their handlers run there while the test
            // thread clicks and another thread sends.
            b->Create(nullptr, R(20 * i, 0, 200, 200), kWsPopup | kWsVisible);
            b->SetTimer(1, 10);
            windows->push_back(std::move(b));
        }
    });
    std::vector<WindowHandle> handles;
    for (auto& b : *windows)
        handles.push_back(b->Handle());
    // Everything at once: clicks into windows that die on the first click,
    // posts and sends from another thread, and timers, while they go away.
    Robot quick(false);
    std::thread pelter([&] {
        for (int round = 0; round < 50; ++round)
            for (WindowHandle h : handles) {
                PostMessageTo(h, kWmUser + 3);
                // The 100 ms timeout keeps a send to a dying window from blocking the thread
                // forever.
                SendMessageTimeout(h, kWmUser + 4, 0, 0, 100);
            }
    });
    for (int i = 0; i < 5; ++i)
        quick.Click({100 + 20 * i, 100});
    // 25 passes the 10 interval, so the timers come due during teardown.
    AdvanceClock(25);
    ui.Call([&] {
        for (auto& b : *windows)
            b->Destroy();
    });
    pelter.join();
    robot.AdvanceTime(100);
    for (WindowHandle h : handles)
        EXPECT_FALSE(IsWindowHandle(h));
    windows.reset();
    // No timer is left due once every window is gone.
    EXPECT_EQ(NextTimerDue(), 0u);
}

TEST_F(Teardown, TheUiThreadEndingDestroysItsWindows)
{
    WindowHandle h;
    // The object lives on after the thread ends; only its window goes with the thread.
    auto w = std::make_unique<Window>(); // the object outlives its thread
    {
        UiThread ui;
        h = ui.Call([&] {
            w->Create(nullptr, R(0, 0, 10, 10), kWsPopup | kWsVisible);
            return w->Handle();
        });
        EXPECT_TRUE(IsWindowHandle(h));
    }
    EXPECT_FALSE(IsWindowHandle(h));
}

class Platform : public GuiTest
{
};

TEST_F(Platform, CopyDataCrossesThreadsWhileTheSenderWaits)
{
    struct Receiver : Window
    {
        std::string got;
        // Starts at 1 so that 0 shows the handler set it.
        WindowHandle from = 1;
        bool OnCopyData(Window* sender, const CopyData& cd) override
        {
            got.assign(static_cast<const char*>(cd.bytes), cd.size);
            from = sender ? sender->Handle() : 0;
            // Returns true only for data 7, which makes the send return 1.
            return cd.data == 7;
        }
    };
    UiThread ui;
    Receiver r;
    ui.Call([&] { r.Create(nullptr, R(0, 0, 10, 10), kWsPopup); });
    std::thread tool([&] {
        // As a separate tool answers with a marked picture: the buffer only
        // needs to live until the send returns.
        std::string xml = "<Ret>0</Ret><SrcFile>D:\\PicNoteTool\\MergeImage\\1.jpg</SrcFile>";
        // The buffer lives on the sending thread's stack. The receiver copies it into got before
        // the send returns.
        CopyData cd{7, uint32_t(xml.size()), xml.data()};
        EXPECT_EQ(SendMessageTo(r.Handle(), kWmCopyData, 0, LParam(&cd)), 1);
    });
    tool.join();
    EXPECT_EQ(r.got, "<Ret>0</Ret><SrcFile>D:\\PicNoteTool\\MergeImage\\1.jpg</SrcFile>");
    EXPECT_EQ(r.from, 0u) << "a sender without a window";
    ui.Call([&] { r.Destroy(); });
}

TEST_F(Platform, MinimiseHidesFromTheScreenAndRestoreBringsItBack)
{
    struct Sized : Filler
    {
        std::vector<int> kinds;
        void OnSize(int kind, int, int) override { kinds.push_back(kind); }
    };
    Sized w, other;
    other.color = gfx::Rgb(0, 0, 255);
    ASSERT_TRUE(other.Create(nullptr, R(0, 0, 300, 300), kWsPopup | kWsVisible));
    // Created last, so it becomes the active window.
    ASSERT_TRUE(w.Create(nullptr, R(50, 50, 100, 100), kWsOverlappedWindow | kWsVisible));
    robot.WaitIdle();
    EXPECT_EQ(GetActiveWindow(), w.Handle());
    w.kinds.clear();
    w.Send(kWmSysCommand, kScMinimize);
    robot.WaitIdle();
    EXPECT_TRUE(w.IsMinimized());
    EXPECT_EQ(w.kinds, (std::vector<int>{kSizeMinimized}));
    // 100,100 lay inside w. It now shows the other window's blue fill.
    EXPECT_EQ(Screen::PixelAt({100, 100}), 0xFF0000FFu) << "a minimised window is not shown";
    EXPECT_NE(GetActiveWindow(), w.Handle()) << "and gives up activation";
    EXPECT_EQ(WindowFromPoint({100, 100}), other.Handle());
    w.Send(kWmSysCommand, kScRestore);
    robot.WaitIdle();
    EXPECT_FALSE(w.IsMinimized());
    // Restoring brings back the rectangle held before minimising.
    EXPECT_EQ(w.WindowRect(), R(50, 50, 100, 100));
    EXPECT_EQ(w.kinds.back(), kSizeRestored);
    EXPECT_EQ(GetActiveWindow(), w.Handle());
    w.Destroy();
    other.Destroy();
}

TEST_F(Platform, FocusMovesWithKillBeforeSetAndFollowsActivation)
{
    std::vector<std::pair<std::string, WindowHandle>> log;
    struct Focusable : Window
    {
        std::vector<std::pair<std::string, WindowHandle>>* log;
        std::string name;
        void OnSetFocus(Window* prev) override { log->push_back({"set " + name, prev ? prev->Handle() : 0}); }
        void OnKillFocus(Window* next) override
        {
            log->push_back({"kill " + name, next ? next->Handle() : 0});
        }
    };
    Window top1, top2;
    Focusable a, b, c;
    for (auto* f : {&a, &b, &c})
        f->log = &log;
    a.name = "a", b.name = "b", c.name = "c";
    ASSERT_TRUE(top1.Create(nullptr, R(0, 0, 100, 100), kWsPopup | kWsVisible));
    ASSERT_TRUE(a.CreateChild(top1, R(0, 0, 10, 10), kWsVisible, 1));
    ASSERT_TRUE(b.CreateChild(top1, R(20, 0, 10, 10), kWsVisible, 2));
    ASSERT_TRUE(top2.Create(nullptr, R(200, 0, 100, 100), kWsPopup | kWsVisible));
    ASSERT_TRUE(c.CreateChild(top2, R(0, 0, 10, 10), kWsVisible, 3));
    a.SetFocus();
    log.clear();
    b.SetFocus();
    // The old focus hears of the loss first, with the new window as its argument. Then the new
    // focus hears, with the old one.
    EXPECT_EQ(log, (std::vector<std::pair<std::string, WindowHandle>>{{"kill a", b.Handle()},
                                                                      {"set b", a.Handle()}}));
    c.SetFocus();
    EXPECT_EQ(GetActiveWindow(), top2.Handle()) << "focusing a window activates its top level";
    SetActiveWindow(top1.Handle());
    // Focusing c moved activation to top2. Reactivating top1 returns focus to b, the last focused
    // child there.
    EXPECT_EQ(GetFocusWindow(), b.Handle()) << "activation gives the focus back where it was";
    b.Destroy();
    EXPECT_EQ(GetFocusWindow(), 0u) << "a destroyed focus is nobody's";
    top1.Destroy();
    top2.Destroy();
}

TEST_F(Platform, ABackendHearsOfTopLevelChangesDamageAndDestruction)
{
    struct Recording : Backend
    {
        // Add and Count take the same mutex, so a notice and a read never touch events at the same
        // time.
        std::mutex mu;
        std::vector<std::string> events;
        const char* Name() const override { return "recording"; }
        void OnTopLevelChanged(WindowHandle) override { Add("changed"); }
        void OnTopLevelDestroyed(WindowHandle) override { Add("destroyed"); }
        void OnSurfaceDamaged(WindowHandle, const Rect& r) override { Add("damage"); }
        void Add(const char* e)
        {
            std::lock_guard<std::mutex> g(mu);
            events.push_back(e);
        }
        int Count(const std::string& e)
        {
            std::lock_guard<std::mutex> g(mu);
            return int(std::count(events.begin(), events.end(), e));
        }
    };
    auto* rec = new Recording;
    SetBackend(std::unique_ptr<Backend>(rec));
    EXPECT_STREQ(CurrentBackend().Name(), "recording");
    Filler w;
    ASSERT_TRUE(w.Create(nullptr, R(0, 0, 50, 50), kWsPopup | kWsVisible));
    robot.WaitIdle();
    EXPECT_GT(rec->Count("changed"), 0);
    EXPECT_GT(rec->Count("damage"), 0) << "painting tells the backend what to show again";
    w.Move(R(10, 10, 50, 50));
    w.Destroy();
    EXPECT_EQ(rec->Count("destroyed"), 1);
    // A headless backend goes back in, so later tests do not report to this recorder.
    SetBackend(std::make_unique<HeadlessBackend>());
}

TEST_F(Platform, AbsurdSizesFromOutsideAreKeptWithinLimits)
{
    Window w;
    // A width of 1 << 30 is cut to 8192, and a negative height becomes 0.
    ASSERT_TRUE(w.Create(nullptr, R(0, 0, 1 << 30, -50), kWsPopup | kWsVisible));
    EXPECT_EQ(w.WindowRect().Width(), 8192);
    EXPECT_EQ(w.WindowRect().Height(), 0);
    // kSwpNoMove and kSwpNoZOrder keep the position and stacking; only the size changes, clamped
    // to 8192 on both sides.
    w.SetPos(0, 0, 0, 100000, 100000, kSwpNoMove | kSwpNoZOrder);
    EXPECT_EQ(w.WindowRect(), R(0, 0, 8192, 8192));
    robot.WaitIdle();
    w.Destroy();
}

TEST_F(Platform, DialogUnitsFollowTheFont)
{
    gfx::Font small(gfx::FontSpec{u"宋体", 12});
    gfx::Font big(gfx::FontSpec{u"宋体", 24});
    Size s = DialogBaseUnits(small), b = DialogBaseUnits(big);
    // The dialog face keeps its target design, whatever font stands in.
    EXPECT_EQ(s, (Size{6, 12}));
    EXPECT_GT(b.cx, s.cx);
    // 4 * 6 / 4 = 6 and 8 * 12 / 8 = 12, so a rectangle of 4 by 8 units starts at exactly one base
    // unit.
    Rect r = MapDialogRect({4, 8, 499, 309}, small);
    EXPECT_EQ(r.left, s.cx);
    EXPECT_EQ(r.top, s.cy);
    EXPECT_EQ(r.right, 499 * s.cx / 4);
    EXPECT_EQ(r.bottom, 309 * s.cy / 8);
}

// --- Ownership: objects that die while a handler on them runs a nested loop --------

namespace {

constexpr uint32_t kWmRunNested = kWmUser + 60;
constexpr uint32_t kWmKillNow = kWmUser + 61;

// Runs a function when it gets kWmKillNow (posted, so that it runs inside
// whatever loop reads messages at the time).
class Killer : public Window
{
public:
    std::function<void()> action;

protected:
    bool OnMessage(uint32_t message, WParam, LParam, LResult&) override
    {
        if (message != kWmKillNow)
            return false;
        // Without an action, the message is still taken.
        if (action)
            action();
        return true;
    }
};

// Starts a nested loop from a handler; checks its guard after it and
// leaves without touching itself when the object is gone.
class Nester : public Window
{
public:
    std::function<void(Nester&)> loop;
    bool* sawItGone = nullptr;
    int finals = 0;

protected:
    bool OnMessage(uint32_t message, WParam, LParam, LResult& result) override
    {
        if (message != kWmRunNested)
            return false;
        // Copied before the loop, because once the object is deleted, reading the member would
        // touch freed memory.
        bool* gone = sawItGone;
        WindowGuard alive(*this);
        loop(*this);
        // The guard reports whether the object survived the loop. If it did not, only the local
        // copy is used.
        if (!alive) {
            *gone = true;
            return true; // the object is gone: nothing of it is touched
        }
        result = 1;
        return true;
    }
    void OnFinalMessage() override { ++finals; }
};

} // namespace

class Ownership : public GuiTest
{
};

// Under AddressSanitizer a touch of the dead object after the handler (the
// dispatch's own bookkeeping, the handler-nesting record, a default
// procedure's follow-up) fails the run.
TEST_F(Ownership, AnObjectDeletedDuringItsHandlersNestedLoopIsNotTouchedAfterward)
{
    struct Loop
    {
        const char* name;
        std::function<void(Nester&)> run;
    };
    const std::vector<Loop> loops = {
        {"pump until the window is gone",
         [](Nester& n) {
             WindowHandle h = n.Handle();
             PumpUntil([h] { return !IsWindowHandle(h); });
         }},
        {"a modal dialog it owns",
         [](Nester& n) {
             Dialog d;
             d.SetCreateParams(R(50, 50, 200, 100));
             d.DoModal(&n);
         }},
        {"a popup menu",
         [](Nester& n) {
             Menu m;
             m.Append(0, 1, u"One");
             m.Append(0, 2, u"Two");
             TrackPopupMenu(m, kTpmReturnCmd, {60, 60}, &n);
         }},
        {"the system's move loop",
         [](Nester& n) {
             n.Send(kWmSysCommand, kScMove | kHtCaption, PackPoint({60, 60}));
         }},
    };
    for (const Loop& loop : loops) {
        for (bool destroyFirst : {true, false}) {
            SCOPED_TRACE(std::string(loop.name) +
                         (destroyFirst ? ", window destroyed first" : ", object only"));
            // A baseline, because the counter is global across cases.
            const size_t orphansBefore = OrphanedWindowObjects();
            auto nester = std::make_unique<Nester>();
            Killer killer;
            ASSERT_TRUE(killer.Create(nullptr, R(0, 0, 10, 10), kWsPopup));
            ASSERT_TRUE(nester->Create(nullptr, R(40, 40, 300, 200), kWsPopup | kWsVisible | kWsCaption));
            const WindowHandle h = nester->Handle();
            bool sawItGone = false;
            nester->sawItGone = &sawItGone;
            nester->loop = loop.run;
            // With destroyFirst false, only the object is deleted while its window still exists,
            // which adds one orphan.
            killer.action = [&] {
                if (destroyFirst)
                    nester->Destroy();
                nester.reset();
            };
            // Posted before the send, so it waits in the queue until the nested loop reads
            // messages.
            killer.Post(kWmKillNow);
            // Sent on the same thread, so the handler runs at once and this returns only after its
            // loop ends.
            SendMessageTo(h, kWmRunNested);
            EXPECT_TRUE(sawItGone);
            EXPECT_FALSE(nester);
            EXPECT_FALSE(IsWindowHandle(h));
            EXPECT_EQ(OrphanedWindowObjects() - orphansBefore, destroyFirst ? 0u : 1u);
            killer.Destroy();
            EXPECT_EQ(CheckWindowTree(), "");
        }
    }
}

TEST_F(Ownership, AWindowDestroyedInsideItsHandlerGetsItsFinalMessageOnceTheHandlerReturns)
{
    Nester n;
    ASSERT_TRUE(n.Create(nullptr, R(0, 0, 100, 100), kWsPopup));
    bool sawItGone = false;
    n.sawItGone = &sawItGone;
    // -1 shows whether the lambda ran at all.
    int finalsDuringLoop = -1;
    n.loop = [&](Nester& self) {
        self.Destroy();
        // Read through self, which is still alive. The final message has not come yet because the
        // handler is still running.
        finalsDuringLoop = self.finals;
    };
    EXPECT_EQ(n.Send(kWmRunNested), 1);
    EXPECT_FALSE(sawItGone);
    EXPECT_EQ(finalsDuringLoop, 0);
    // Once the handler returns, the final message arrives exactly once.
    EXPECT_EQ(n.finals, 1);
}

TEST_F(Ownership, AnObjectDeletedByItsOwnDestroyHandlersLeavesTheTreeWhole)
{
    struct SelfDeleting : Window
    {
        bool inDestroy = true; // else in WM_NCDESTROY
        void OnDestroy() override
        {
            // Deletes itself inside its own destroy handler. The tree must still drop this window
            // and its child.
            if (inDestroy)
                delete this;
        }
        void OnNcDestroy() override
        {
            if (!inDestroy)
                delete this;
        }
    };
    for (bool inDestroy : {true, false}) {
        SCOPED_TRACE(inDestroy ? "in WM_DESTROY" : "in WM_NCDESTROY");
        Window parent;
        ASSERT_TRUE(parent.Create(nullptr, R(0, 0, 200, 200), kWsPopup));
        auto* w = new SelfDeleting;
        w->inDestroy = inDestroy;
        ASSERT_TRUE(w->CreateChild(parent, R(0, 0, 100, 100), kWsVisible, 1));
        Window grandchild;
        ASSERT_TRUE(grandchild.CreateChild(*w, R(0, 0, 10, 10), kWsVisible, 2));
        const WindowHandle h = w->Handle();
        w->Destroy();
        EXPECT_FALSE(IsWindowHandle(h));
        EXPECT_FALSE(grandchild.IsWindow());
        // The parent's child list is empty whichever handler deleted the object.
        EXPECT_TRUE(parent.Children().empty());
        EXPECT_EQ(CheckWindowTree(), "");
        parent.Destroy();
    }
}

class Controls : public GuiTest
{
};

TEST_F(Controls, AnEditShowsTheTextItWasCreatedWithWithinItsLimitAndWithoutAChangeNotice)
{
    struct Case
    {
        std::u16string text;
        int limit; // 0: the default
        std::u16string shown;
    };
    const std::vector<Case> cases = {
        {u"", 0, u""},
        {u"案件 2024", 0, u"案件 2024"},
        {u"abcdefgh", 5, u"abcde"},
    };
    for (const Case& c : cases) {
        Recorder parent;
        ASSERT_TRUE(parent.Create(nullptr, R(0, 0, 300, 100), kWsPopup | kWsVisible));
        Edit edit;
        // The limit is set before Create, so the creation text is cut: "abcdefgh" with a limit of
        // 5 shows "abcde".
        if (c.limit)
            edit.SetLimitText(c.limit);
        ASSERT_TRUE(edit.Create(parent, R(10, 10, 200, 24), kWsVisible, 7, c.text));
        edit.SelectAll();
        EXPECT_EQ(edit.SelectedText(), c.shown);
        EXPECT_EQ(edit.Text(), c.shown);
        EXPECT_EQ(edit.Caret(), int(c.shown.size())); // SelectAll puts it at the end
        // Setting the initial text during creation sends the parent no change notice.
        EXPECT_EQ(parent.Count(kWmCommand), 0);
        parent.Destroy();
    }
}
