// Private messages as records: the window system's own table round-trips,
// and the typed send and post keep an owning record's promise (freed once,
// by the receiver or by whoever saw it fail).

#include "GuiTest.h"

#include "platform/gui/Dialog.h"
#include "platform/gui/PrivateMessages.h"

#include <cstdint>
#include <vector>

using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// A pointer value of the whole 64-bit width; never dereferenced.
template <class T> T* FarPointer()
{
    return reinterpret_cast<T*>(uintptr_t(0xFFFF'8000'1234'5670ull));
}

// Every record of a table needs its samples here: a record added to the
// table without them does not link.
template <class R> std::vector<R> Samples();

template <> std::vector<ReflectMsg> Samples()
{
    static ReflectedMessage rm;
    return {{nullptr}, {&rm}, {FarPointer<ReflectedMessage>()}};
}
template <> std::vector<GetDefIdMsg> Samples()
{
    return {{}};
}
template <> std::vector<SetDefIdMsg> Samples()
{
    return {{0}, {kIdOk}, {-1}, {INT32_MAX}, {INT32_MIN}};
}
template <> std::vector<RunTaskMsg> Samples()
{
    return {{}};
}

template <class Table> void ExpectTableRoundTrips()
{
    Table::ForEach([](auto empty) {
        using R = decltype(empty);
        for (const R& r : Samples<R>()) {
            const MessageParams p = r.Pack();
            EXPECT_EQ(R::Unpack(p.wParam, p.lParam), r) << R::kName;
        }
    });
}

// An owning record for the posting tests: an int on the heap.
struct OwnedIntMsg
{
    static constexpr uint32_t kMessage = kWmApp + 0x7E;
    static constexpr const char* kName = "owned int";
    int* value = nullptr;
    static inline std::atomic<int> dropped{0};

    MessageParams Pack() const { return {0, LParam(value)}; }
    static OwnedIntMsg Unpack(WParam, LParam l) { return {reinterpret_cast<int*>(l)}; }
    static void Drop(const OwnedIntMsg& m)
    {
        delete m.value;
        ++dropped;
    }
    bool operator==(const OwnedIntMsg&) const = default;
};
static_assert(OwningMessage<OwnedIntMsg> && !OwningMessage<SetDefIdMsg>);
static_assert(AnsweredMessage<GetDefIdMsg> && !AnsweredMessage<ReflectMsg>);

class IntTaker : public Recorder
{
public:
    std::vector<int> taken;

protected:
    bool OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result) override
    {
        if (message != OwnedIntMsg::kMessage)
            return false;
        int* value = OwnedIntMsg::Unpack(wp, lp).value;
        taken.push_back(*value);
        delete value;
        result = 0;
        return true;
    }
};

} // namespace

TEST(PrivateMessages, TheWindowSystemsRecordsRoundTrip)
{
    ExpectTableRoundTrips<WindowSystemMessages>();
}

TEST(PrivateMessages, WireValuesStayAsTheWindowsWereWrittenWith)
{
    static ReflectedMessage rm;
    EXPECT_EQ(ReflectMsg{&rm}.Pack(), (MessageParams{0, LParam(&rm)}));
    EXPECT_EQ(SetDefIdMsg{-1}.Pack(), (MessageParams{WParam(intptr_t(-1)), 0}));
    // The default id answer: the id in the low word, the mark in the high.
    struct
    {
        LResult answer;
        int id;
    } answers[] = {
        {GetDefIdMsg::PackAnswer(7), 7},
        {LResult(0x534B0000 | 0xFFFF), 0xFFFF},
        {LResult(0x534B0000), 0},
        {LResult(7), 0}, // no mark: nobody answered as a dialog
        {0, 0},
    };
    for (const auto& a : answers)
        EXPECT_EQ(GetDefIdMsg::UnpackAnswer(a.answer), a.id) << std::hex << a.answer;
    EXPECT_EQ(GetDefIdMsg::PackAnswer(7), LResult(0x534B0007));
}

TEST(PrivateMessages, TablesRefuseADuplicateNumber)
{
    using Twice = MessageTable<SetDefIdMsg, ReflectMsg, SetDefIdMsg>;
    static_assert(!Twice::Unique());
    static_assert(!MessageTable<SetDefIdMsg>::ApartFrom<WindowSystemMessages>());
    static_assert(MessageTable<OwnedIntMsg>::ApartFrom<WindowSystemMessages>());
    SUCCEED();
}

TEST(PrivateMessages, TablesNameTheirMessagesForDiagnostics)
{
    using Table = MessageTable<SetDefIdMsg, ReflectMsg, OwnedIntMsg>;
    static_assert(Table::NameOf(kWmReflect) == ReflectMsg::kName);
    EXPECT_STREQ(Table::NameOf(kDmSetDefId), "set default id");
    EXPECT_STREQ(Table::NameOf(OwnedIntMsg::kMessage), "owned int");
    EXPECT_EQ(Table::NameOf(kDmGetDefId), nullptr) << "a number the table does not hold";
    EXPECT_EQ(Table::NameOf(0), nullptr);
}

class PrivateMessaging : public GuiTest
{
};

TEST_F(PrivateMessaging, AnOwningRecordIsFreedOnceWhateverBecomesOfIt)
{
    OwnedIntMsg::dropped = 0;
    IntTaker w;
    ASSERT_TRUE(w.Create(nullptr, Rect::FromXYWH(0, 0, 40, 40), kWsPopup));

    // Delivered: the receiver frees it, nobody else.
    ASSERT_TRUE(PostRecord(w, OwnedIntMsg{new int(1)}));
    PumpMessages();
    EXPECT_EQ(w.taken, std::vector<int>{1});
    EXPECT_EQ(OwnedIntMsg::dropped, 0);

    // Queued when its window goes: the drop handler frees it.
    const WindowHandle h = w.Handle();
    ASSERT_TRUE(PostRecordTo(h, OwnedIntMsg{new int(2)}));
    w.Destroy();
    PumpMessages();
    EXPECT_EQ(OwnedIntMsg::dropped, 1);

    // Refused at the post (a dead handle, no handle): freed there.
    EXPECT_FALSE(PostRecordTo(h, OwnedIntMsg{new int(3)}));
    EXPECT_FALSE(PostRecordTo(0, OwnedIntMsg{new int(4)}));
    EXPECT_FALSE(PostRecord(w, OwnedIntMsg{new int(5)}));
    EXPECT_EQ(OwnedIntMsg::dropped, 4);
    EXPECT_EQ(w.taken, std::vector<int>{1});
}

TEST_F(PrivateMessaging, TheDialogsDefaultIdTravelsAsRecords)
{
    Dialog d;
    d.SetCreateParams(Rect::FromXYWH(0, 0, 100, 80));
    ASSERT_TRUE(d.CreateModeless(nullptr));
    EXPECT_EQ(SendRecord(d, SetDefIdMsg{42}), 1);
    EXPECT_EQ(SendRecord(d, GetDefIdMsg{}), 42);
    Recorder plain;
    ASSERT_TRUE(plain.Create(nullptr, Rect::FromXYWH(0, 0, 40, 40), kWsPopup));
    EXPECT_EQ(SendRecord(plain, GetDefIdMsg{}), 0) << "a window that is no dialog gives no id";
    d.Destroy();
    plain.Destroy();
}
