// Drag and drop through the robot: the file-list block, the drag loop's
// effects (Ctrl copies, otherwise a move), cancelling, a refused drop that
// frees the data, a drop on the source itself and targets on another thread.

#include "GuiTest.h"

#include "platform/gui/Clipboard.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/DragDrop.h"

#include <cstring>

using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// The header's first byte is 20, the offset to the names, and byte 16 is 1; the narrow block below
// differs by having 0 there, and its names are read as single bytes.
TEST(FileList, PacksTheHeaderAndWideNamesAndReadsThemBack)
{
    std::vector<std::u16string> paths{u"C:\\案件\\a.mp4", u"D:\\x y\\b.jpg"};
    std::string block = PackFileList(paths);
    // Characters including each NUL: 11 + 1 and 12 + 1 give 25, so 50 bytes of names plus the
    // 20-byte header plus a 2-byte closing NUL make 72.
    size_t chars = (paths[0].size() + 1) + (paths[1].size() + 1);
    ASSERT_EQ(block.size(), 2 * chars + 22);
    const uint8_t header[20] = {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block.data(), header, 20), 0);
    // The last 4 bytes are the last name's 2-byte NUL followed by the closing 2-byte NUL.
    EXPECT_EQ(block.substr(block.size() - 4), std::string(4, '\0')) << "last name's NUL and the closing NUL";
    EXPECT_EQ(ParseFileList(block), paths);
    // An empty list round-trips to an empty vector, not to nullopt.
    EXPECT_EQ(ParseFileList(PackFileList({})), std::vector<std::u16string>{});

    // Narrow names, a name without its NUL at the end, and broken headers.
    std::string narrow(20, '\0');
    narrow[0] = 20;
    // 13 bytes: "C:\a.txt" (8), a NUL, then "D:\b" (4) with no NUL; the last name is still read.
    narrow += std::string("C:\\a.txt\0D:\\b", 13);
    EXPECT_EQ(ParseFileList(narrow), (std::vector<std::u16string>{u"C:\\a.txt", u"D:\\b"}));
    std::string far = block;
    // An offset of 200 points past the end of the 72-byte block.
    far[0] = char(200);
    EXPECT_FALSE(ParseFileList(far).has_value()) << "offset past the end";
    std::string low = block;
    low[0] = 8;
    EXPECT_FALSE(ParseFileList(low).has_value()) << "offset inside the header";
    // Every prefix parses once it holds the whole header and fails before that; a cut through the
    // names never produces more than the two names.
    for (size_t cut = 0; cut < block.size(); ++cut) {
        auto names = ParseFileList(std::string_view(block).substr(0, cut));
        EXPECT_EQ(names.has_value(), cut >= 20) << cut;
        if (names) {
            EXPECT_LE(names->size(), 2u);
        }
    }
    // The clipboard carries the same block.
    ASSERT_TRUE(Clipboard::Open(0));
    Clipboard::Empty();
    Clipboard::SetData(kCfHDrop, block);
    EXPECT_EQ(ParseFileList(*Clipboard::GetData(kCfHDrop)), paths);
    Clipboard::Close();
}

// A drop target that records what it sees ("E" enter, "O" over, once per
// run, "L" leave, "D" drop) and answers the suggested effect or a fixed one.
class RecordingTarget : public DropTarget
{
public:
    // The private format is the one the source adds, so OnDragEnter can tell whether custom
    // formats come through.
    explicit RecordingTarget(uint32_t privateFormat) : m_private(privateFormat) {}
    bool refuse = false;
    std::string log;
    DragInfo lastInfo;
    bool sawPrivate = false;
    std::vector<std::u16string> files;
    DataObjectRef kept;

    uint32_t OnDragEnter(const DataObject& data, const DragInfo& info) override
    {
        log += "E";
        // Looked at once, on entry; the data object reaches the target only in enter and drop.
        sawPrivate = data.Has(m_private);
        files = data.Files().value_or(std::vector<std::u16string>{});
        return Answer(info);
    }
    uint32_t OnDragOver(const DragInfo& info) override
    {
        // Runs of "O" collapse to one letter, so the log does not depend on how many moves the
        // robot made.
        if (log.empty() || log.back() != 'O')
            log += "O";
        return Answer(info);
    }
    void OnDragLeave() override { log += "L"; }
    uint32_t OnDrop(const DataObjectRef& data, const DragInfo& info) override
    {
        log += "D";
        // This kept reference is what keeps the source's weak_ptr from expiring after a completed
        // drop.
        kept = data; // a target that takes the data keeps its reference
        return Answer(info);
    }

private:
    uint32_t Answer(const DragInfo& info)
    {
        lastInfo = info;
        // Refusing answers kDropEffectNone, which the loop shows as the kNo cursor and ends
        // without a drop.
        return refuse ? kDropEffectNone : info.suggested;
    }
    uint32_t m_private;
};

// Starts a drag of two files once the pointer moves with the button held.
class DragSource : public Window
{
public:
    uint32_t privateFormat = 0;
    std::weak_ptr<DataObject> data;
    DragResult result;
    int drags = 0;

protected:
    // The press point is the origin for the drag threshold.
    void OnLButtonDown(uint32_t, Point pt) override { m_press = pt; }
    void OnMouseMove(uint32_t keys, Point pt) override
    {
        // The drag starts only with the left button held and a move of at least 4 pixels on some
        // axis: 150,150 to 170,160 qualifies.
        if (!(keys & kMkLButton) || (std::abs(pt.x - m_press.x) < 4 && std::abs(pt.y - m_press.y) < 4))
            return;
        // The source keeps only a weak_ptr, so the test can see whether anything else still holds
        // the data once the loop ends.
        auto object = std::make_shared<DataObject>();
        object->SetFiles({u"C:\\案件\\a.mp4", u"C:\\案件\\b.jpg"});
        object->Set(privateFormat, std::string(1, '\1'));
        data = object;
        ++drags;
        // DoDragDrop runs the whole loop inside this mouse-move handler and returns only when the
        // drag ends.
        result = DoDragDrop(Handle(), std::move(object), kDropEffectCopy | kDropEffectMove);
    }

private:
    Point m_press;
};

class DragDropTest : public GuiTest
{
};

TEST_F(DragDropTest, EffectsCancellingRefusalAndTheSourceItself)
{
    enum class End
    {
        kTarget,
        kSource,
        kDesktop,
    };
    enum class Finish
    {
        kRelease,
        kEscape,
        kRightButton,
    };
    struct Case
    {
        const char* name;
        bool ctrl;
        End end;
        Finish finish;
        bool refuse;
        uint32_t effect;
        std::string targetLog, sourceLog;
    };
    // sourceLog is the source window's own target: it is entered where the drag starts, so "E"
    // begins every case.
    const Case cases[] = {
        // The source is entered where the drag starts and left at the first
        // move out of it.
        {"move", false, End::kTarget, Finish::kRelease, false, kDropEffectMove, "EOD", "EL"},
        {"copy with Ctrl", true, End::kTarget, Finish::kRelease, false, kDropEffectCopy, "EOD", "EL"},
        {"Escape cancels", false, End::kTarget, Finish::kEscape, false, kDropEffectNone, "EOL", "EL"},
        {"right button cancels", true, End::kTarget, Finish::kRightButton, false, kDropEffectNone, "EOL",
         "EL"},
        {"refused", false, End::kTarget, Finish::kRelease, true, kDropEffectNone, "EOL", "EL"},
        {"on the desktop", false, End::kDesktop, Finish::kRelease, false, kDropEffectNone, "", "EL"},
        {"on the source itself", false, End::kSource, Finish::kRelease, false, kDropEffectMove, "", "EOD"},
    };
    const uint32_t privateFormat = Clipboard::RegisterFormat(u"DragDropTest_Private");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh threads and windows each case; the target window and its handler run on "other",
        // not on the source's thread.
        UiThread ui, other; // the target lives on a thread of its own
        DragSource source;
        Window targetWindow;
        RecordingTarget sourceTarget(privateFormat), target(privateFormat);
        source.privateFormat = privateFormat;
        target.refuse = c.refuse;
        ui.Call([&] {
            source.Create(nullptr, R(100, 100, 300, 200), kWsPopup | kWsVisible);
            RegisterDropTarget(source.Handle(), &sourceTarget);
        });
        other.Call([&] {
            targetWindow.Create(nullptr, R(600, 100, 300, 200), kWsPopup | kWsVisible);
            RegisterDropTarget(targetWindow.Handle(), &target);
        });
        // Ctrl is held for the whole drag, so every target callback sees kMkControl.
        if (c.ctrl)
            robot.KeyDown(kVkControl);
        robot.MoveTo({150, 150});
        robot.Press();
        robot.MoveTo({170, 160}); // the drag starts over the source
        // The three end points lie over the target window, over the source, and over neither
        // window.
        Point end = c.end == End::kTarget   ? Point{700, 200}
                    : c.end == End::kSource ? Point{300, 250}
                                            : Point{500, 600};
        // A midpoint, the end, then 5 more pixels, so the window reached gets an enter and at
        // least one over before the finish.
        robot.MoveTo({(170 + end.x) / 2, (160 + end.y) / 2});
        robot.MoveTo(end);
        robot.MoveTo({end.x + 5, end.y + 5});
        bool wouldDrop = !c.refuse && c.end != End::kDesktop;
        // The cursor follows the last answer: an arrow where a drop would be taken, kNo where it
        // is refused or nothing is under it.
        EXPECT_EQ(CurrentCursor()->Kind(), wouldDrop ? SystemCursor::kArrow : SystemCursor::kNo);
        if (c.finish == Finish::kEscape) {
            robot.KeyDown(kVkEscape);
            robot.KeyUp(kVkEscape);
        } else if (c.finish == Finish::kRightButton) {
            robot.Press(MouseButton::kRight);
            robot.Release(MouseButton::kRight);
        }
        // Escape and the right button already ended the loop; the left button still has to be let
        // go.
        robot.Release();
        if (c.ctrl)
            robot.KeyUp(kVkControl);

        EXPECT_EQ(source.drags, 1);
        EXPECT_EQ(source.result.effect, c.effect);
        EXPECT_EQ(source.result.dropped, c.effect != kDropEffectNone);
        // The target is reported only for a completed drop, and it is the window the drop landed
        // on.
        WindowHandle want = c.effect == kDropEffectNone ? 0
                            : c.end == End::kSource     ? source.Handle()
                                                        : targetWindow.Handle();
        EXPECT_EQ(source.result.target, want);
        EXPECT_EQ(target.log, c.targetLog);
        EXPECT_EQ(sourceTarget.log, c.sourceLog);
        // The data lives on only where a target took it.
        EXPECT_EQ(source.data.expired(), c.effect == kDropEffectNone);
        RecordingTarget& reached = c.end == End::kSource ? sourceTarget : target;
        if (!reached.log.empty()) {
            EXPECT_TRUE(reached.sawPrivate);
            EXPECT_EQ(reached.files, (std::vector<std::u16string>{u"C:\\案件\\a.mp4", u"C:\\案件\\b.jpg"}));
            EXPECT_EQ((reached.lastInfo.keyState & kMkControl) != 0, c.ctrl);
            EXPECT_EQ(reached.lastInfo.allowed, kDropEffectCopy | kDropEffectMove);
        }
        // The loop releases mouse capture in every case.
        EXPECT_EQ(GetCaptureWindow(), 0u);
        // Each window is revoked and destroyed on the thread that created it.
        ui.Call([&] {
            RevokeDropTarget(source.Handle());
            source.Destroy();
        });
        other.Call([&] {
            RevokeDropTarget(targetWindow.Handle());
            targetWindow.Destroy();
        });
    }
}

TEST_F(DragDropTest, AChildWithoutATargetPassesToItsParentsAndRevokedTargetsAreNotAsked)
{
    UiThread ui;
    DragSource source;
    Window frame, child;
    RecordingTarget target(0);
    ui.Call([&] {
        source.Create(nullptr, R(100, 100, 200, 200), kWsPopup | kWsVisible);
        frame.Create(nullptr, R(500, 100, 300, 300), kWsPopup | kWsVisible);
        child.CreateChild(frame, R(50, 50, 100, 100), kWsVisible, 7);
        RegisterDropTarget(frame.Handle(), &target);
    });
    // The child has no target of its own, so the lookup climbs to its parent; the source has none
    // anywhere up its chain and gets 0.
    EXPECT_EQ(DropTargetWindowFor(child.Handle()), frame.Handle());
    EXPECT_EQ(DropTargetWindowFor(source.Handle()), 0u);
    // A drag from the source onto a point over the frame, in 6 steps.
    robot.Drag({150, 150}, {600, 200}, 6);
    EXPECT_EQ(source.result.effect, kDropEffectMove);
    EXPECT_EQ(source.result.target, frame.Handle());

    // After revoking, the frame's target is never asked, the drop fails and the data is freed.
    ui.Call([&] { RevokeDropTarget(frame.Handle()); });
    target.log.clear();
    robot.Drag({150, 150}, {600, 200}, 6);
    EXPECT_EQ(target.log, "");
    EXPECT_FALSE(source.result.dropped);
    EXPECT_TRUE(source.data.expired());
    ui.Call([&] {
        frame.Destroy();
        source.Destroy();
    });
}

} // namespace
