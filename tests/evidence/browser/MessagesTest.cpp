// The private messages of the skin, the browser and the task window as
// records: every record of each table round-trips through its parameters,
// edge values included (negative coordinates, full-width pointers and
// handles, the ends of each integer), the parameters are the ones the
// windows were written with, and posted records are freed when their post
// fails.

#include "evidence/browser/BrowserMessages.h"
#include "evidence/browser/CListCtrlBase.h"
#include "evidence/browser/DiskAreas.h"
#include "evidence/copy/CopyMessages.h"
#include "evidence/skin/ZBSkinMessages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

using namespace vel;
using namespace vel::evd;
using gui::MessageParams;

namespace {

// Its upper 32 bits are nonzero, so a pack that kept only a 32-bit half of a pointer or handle
// would not give this value back.
constexpr uintptr_t kFar = 0xFFFF'8000'1234'5670ull;

// Makes a pointer of any record's type from kFar; the pointer is only packed, unpacked and
// compared, never dereferenced.
template <class T> T* Far()
{
    return reinterpret_cast<T*>(kFar);
}

// Every record of a table needs its samples: a record added to a table
// without them does not link.
template <class R> std::vector<R> Samples();

// Each corner is a signed 16-bit word on the wire, so the samples include -32768 and 32767 and
// negative right/bottom values, where a lost sign would show.
template <> std::vector<ZBRepaintMsg> Samples()
{
    return {{}, {{-5, -7, 100, 200}}, {{-32768, -32768, 32767, 32767}}, {{0, 0, 1, 1}}, {{10, 20, -1, -1}}};
}
template <> std::vector<ListFocusChangedMsg> Samples()
{
    // UINTPTR_MAX sets every bit of the handle, and -1 sets every bit of the second field.
    return {{}, {gui::WindowHandle(kFar), 11012}, {gui::WindowHandle(UINTPTR_MAX), -1}};
}
template <> std::vector<ListItemLoadedMsg> Samples()
{
    // UINT32_MAX checks the generation stays unsigned; the null pointer with 1 checks the two
    // fields don't bleed into each other.
    return {{}, {Far<LIST_LOADED_RECORD>(), UINT32_MAX}, {nullptr, 1}};
}
template <> std::vector<ListItemInfoMsg> Samples()
{
    // The ends of the 64-bit range check the first field travels at full width.
    return {{}, {-1, Far<LIST_ROW_PICTURE>()}, {INT64_MAX, nullptr}, {INT64_MIN, nullptr}};
}
template <> std::vector<ListRenameDoneMsg> Samples()
{
    return {{}, {Far<LIST_RENAME>(), -7}, {nullptr, INT_MAX}};
}
template <> std::vector<ListFilesDroppedMsg> Samples()
{
    return {{}, {Far<const std::vector<std::u16string>>(), INT_MIN}};
}
template <> std::vector<ListPasteMsg> Samples()
{
    return {{}, {11012}, {-1}};
}
// A record with no fields has only its default sample, which must still pack and unpack to an
// equal record.
template <> std::vector<ListFreeRetiredMsg> Samples()
{
    return {{}};
}
template <> std::vector<ListWorkPendingMsg> Samples()
{
    return {{}};
}
template <> std::vector<EditCommitMsg> Samples()
{
    return {{}, {gui::WindowHandle(kFar), 1}};
}
template <> std::vector<EditCancelMsg> Samples()
{
    return {{}, {gui::WindowHandle(kFar), 1}};
}
template <> std::vector<CfgPathDeletedMsg> Samples()
{
    return {{}, {-1}, {INT32_MIN}, {INT32_MAX}};
}
template <> std::vector<SearchChangedMsg> Samples()
{
    return {{}, {Far<const std::vector<PJ_SEARCH_SETTING>>(), Far<const std::u16string>()}};
}
template <> std::vector<SearchResetMsg> Samples()
{
    return {{}};
}
template <> std::vector<SplitterMovedMsg> Samples()
{
    return {{}, {-3}, {INT_MIN}, {INT_MAX}};
}
template <> std::vector<LocalRunDropMsg> Samples()
{
    return {{}};
}
template <> std::vector<LocalFindSourceMsg> Samples()
{
    return {{}, {Far<const std::vector<std::u16string>>()}};
}
template <> std::vector<RunRowAddedMsg> Samples()
{
    return {{}, {SIZE_MAX}};
}
template <> std::vector<RunPhaseEndedMsg> Samples()
{
    return {{}, {-1}, {INT32_MIN}, {INT32_MAX}};
}
template <> std::vector<RunWorkerMsg> Samples()
{
    // A flag has two values, and both are tried.
    return {{false}, {true}};
}

// ForEach calls the lambda once for each record type in the table with a default-built value. Its
// type picks the Samples specialization, so a missing one fails to link. Each sample is packed
// into wParam/lParam and unpacked, and must compare equal; kName names the record that failed.
template <class Table> void ExpectTableRoundTrips()
{
    // The lambda's argument is never read; only its type is used.
    Table::ForEach([](auto empty) {
        using R = decltype(empty);
        for (const R& r : Samples<R>()) {
            const MessageParams p = r.Pack();
            EXPECT_EQ(R::Unpack(p.wParam, p.lParam), r) << R::kName;
        }
    });
}

// Counts live instances, so the test can see whether a posted record was deleted. The override
// shows the base destructor is virtual, so deleting through a LIST_LOADED_RECORD pointer still
// runs this one.
struct Counted : LIST_LOADED_RECORD
{
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

struct CountedPicture : LIST_ROW_PICTURE
{
    static inline int alive = 0;
    CountedPicture() { ++alive; }
    ~CountedPicture() override { --alive; }
};

} // namespace

// Besides the tables, LocalFindSourceMsg carries an answer: a window pointer packed into a result
// must come back unchanged, and a result of 0 must unpack to null.
TEST(PrivateMessageTables, EveryRecordRoundTrips)
{
    ExpectTableRoundTrips<ZBSkinMessages>();
    ExpectTableRoundTrips<BrowserMessages>();
    ExpectTableRoundTrips<CopyWindowMessages>();
    EXPECT_EQ(LocalFindSourceMsg::UnpackAnswer(LocalFindSourceMsg::PackAnswer(Far<CLocalBaseWnd>())),
              Far<CLocalBaseWnd>());
    EXPECT_EQ(LocalFindSourceMsg::UnpackAnswer(0), nullptr);
}

TEST(PrivateMessageTables, ParametersAreTheWireValuesTheWindowsUse)
{
    // Sign-extends a negative value to a full WParam, so -1 is expected as all bits set and not as
    // 0xFFFFFFFF.
    const auto w = [](intptr_t v) { return gui::WParam(v); };
    struct
    {
        const char* what;
        MessageParams packed;
        // Example for "repaint": {-1, -2, 3, 4} packs left -1 into wParam's low word (0xFFFF) and
        // top -2 into its high word (0xFFFE), giving 0xFFFE'FFFF; right 3 and bottom 4 give lParam
        // 0x0004'0003.
        MessageParams wire;
    } cases[] = {
        // Signed 16-bit words, left/top in wParam, right/bottom in lParam.
        {"repaint", ZBRepaintMsg{{-1, -2, 3, 4}}.Pack(), {0xFFFE'FFFFu, 0x0004'0003}},
        {"repaint empty", ZBRepaintMsg{}.Pack(), {0, 0}},
        // The generation is unsigned: no sign spreads into the high half.
        {"loaded", ListItemLoadedMsg{nullptr, UINT32_MAX}.Pack(), {0, 0xFFFF'FFFF}},
        {"info", ListItemInfoMsg{-1, nullptr}.Pack(), {w(-1), 0}},
        {"focus from a row change", ListFocusChangedMsg{}.Pack(), {0, 0}},
        {"path deleted", CfgPathDeletedMsg{-2}.Pack(), {w(-2), 0}},
        {"splitter", SplitterMovedMsg{-3}.Pack(), {w(-3), 0}},
        {"paste", ListPasteMsg{11012}.Pack(), {0, 11012}},
        {"edit commit", EditCommitMsg{0x42, 7}.Pack(), {0x42, 7}},
        {"worker busy", RunWorkerMsg{true}.Pack(), {1, 0}},
        {"phase", RunPhaseEndedMsg{-1}.Pack(), {w(-1), 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.packed, c.wire) << c.what;
    // The message numbers and the notification code are pinned to exact values, not just kept
    // distinct, so changing any of them fails here.
    EXPECT_EQ(ZBRepaintMsg::kMessage, 0x8888u);
    EXPECT_EQ(ListFocusChangedMsg::kMessage, 7605u);
    EXPECT_EQ(LOCAL_LOCATION_NOTIFY::kCode, 0x405u);
}

TEST(PrivateMessageTables, APostedRecordWhosePostFailsIsFreed)
{
    // A post to window 0 fails and PostRecordTo returns false. The record was made with new, so
    // the count going back to 0 proves the failed post deleted it.
    EXPECT_FALSE(gui::PostRecordTo(0, ListItemLoadedMsg{new Counted, 1}));
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_FALSE(gui::PostRecordTo(0, ListItemInfoMsg{5, new CountedPicture}));
    EXPECT_EQ(CountedPicture::alive, 0);
}

// NotificationAs returns the header as the full notification only when its code matches. Changing
// just the code to another value must give null, even though the sender id still matches.
TEST(PrivateMessageTables, ALocationNotificationIsReadOnlyUnderItsCode)
{
    DISK_LOCATION where;
    LOCAL_LOCATION_NOTIFY nm;
    nm.hdr = {0, uintptr_t(LOCAL_LOCATION_NOTIFY::kSenderId), LOCAL_LOCATION_NOTIFY::kCode};
    nm.location = &where;
    ASSERT_EQ(gui::NotificationAs<LOCAL_LOCATION_NOTIFY>(nm.hdr), &nm);
    nm.hdr.code = 0x404;
    EXPECT_EQ(gui::NotificationAs<LOCAL_LOCATION_NOTIFY>(nm.hdr), nullptr);
}
