/*
 * Tests the search helpers and then runs the filters they build against a store. The helpers
 * covered are the day shift for a relative date, the shifted timestamp text, building a filter
 * from tags and typed text, editing the tag list and choosing the list sort order.
 * BuildSearchFilter takes the pane's current list filter, the node id, the tags, the text and a
 * fixed "now". It yields no filter when nothing would narrow the list, and the library tests then
 * fall back to NormalListFilter. Every expected stamp comes from a "now" given in local time, so
 * the results hold in any zone.
 */
#include "StoreFixture.h"

#include "evidence/core/EvdSearchFilter.h"
#include "platform/fs/FileSystem.h"

#include <ctime>

using namespace vel;
using namespace vel::evd;
using vel::evd::test::StoreTest;

namespace {

// A moment given in local time, so the expected stamps hold in any zone.
WallClock::time_point Local(int y, int mo, int d, int h, int mi, int s)
{
    // mktime reads these fields as local time and normalizes them. The zero-initialized tm leaves
    // the weekday and yearday fields, which mktime ignores, harmless.
    tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // -1 lets mktime decide whether daylight saving applies on that date, so a summer date is not
    // off by an hour.
    t.tm_isdst = -1;
    return WallClock::from_time_t(mktime(&t));
}

// The value fills both the second and the third member, the same pair SetSearchTag receives in the
// tag test.
PJ_SEARCH_SETTING Tag(const char16_t* title, const char16_t* value)
{
    return {title, value, value, {}};
}

// Sorted so the comparison with an expected list does not depend on the order in which the query
// returns rows.
std::vector<std::u16string> Names(const std::vector<EVD_FILE_INFO>& nodes)
{
    std::vector<std::u16string> out;
    for (auto& n : nodes)
        out.push_back(n.NAME);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// A negative month count loses 30 days per month plus half the months rounded up: -3 months is -90
// - 2 = -92 and -12 months is -360 - 6 = -366. Positive months add exactly 30 each, so 3 gives 90.
// A year is 365 days either way. The parts add: 1 year -1 month +3 days is 365 - 31 + 3 = 337, and
// -2 years -6 months -1 day is -730 - 183 - 1 = -914.
TEST(SearchFilter, DayShiftCountsMonthsAsThirtyDaysPlusHalfAMonthBack)
{
    struct Case
    {
        int32_t y, m, d, days;
    } cases[] = {
        {0, 0, -7, -7},    {0, -1, 0, -31},    {0, -2, 0, -61}, {0, -3, 0, -92}, {0, -4, 0, -122},
        {0, -12, 0, -366}, {-1, 0, 0, -365},   {0, 1, 0, 30},   {0, 3, 0, 90},   {0, 0, 0, 0},
        {1, -1, 3, 337},   {-2, -6, -1, -914}, {0, 0, 31, 31},
    };
    // All rows share one assertion, so the streamed inputs name the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(SearchDayShift(c.y, c.m, c.d), c.days)
            << c.y << " years " << c.m << " months " << c.d << " days";
}

TEST(SearchFilter, ShiftedStampsMoveByCalendarDaysAndDropTheMilliseconds)
{
    // The 789 milliseconds must not appear in any result; every stamp ends in ".000".
    const auto now = Local(2024, 3, 1, 12, 34, 56) + std::chrono::milliseconds(789);
    // 2024 is a leap year, so one day back from March 1 is February 29. Going back 365 days lands
    // on 2023-03-02 rather than March 1. Going forward 306 days reaches 2025-01-01.
    struct Case
    {
        int32_t days;
        const char16_t* stamp;
    } cases[] = {
        {0, u"2024-03-01 12:34:56.000"},   {-1, u"2024-02-29 12:34:56.000"},
        {-7, u"2024-02-23 12:34:56.000"},  {-31, u"2024-01-30 12:34:56.000"},
        {-92, u"2023-11-30 12:34:56.000"}, {-365, u"2023-03-02 12:34:56.000"},
        {306, u"2025-01-01 12:34:56.000"}, {-731, u"2022-03-01 12:34:56.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShiftedTimestamp(now, c.days), c.stamp) << c.days;
}

TEST(SearchFilter, EveryTagAndValueSetsItsFieldAndSearchesTheSubtree)
{
    // "now" falls on a whole hour, so each expected stamp is a relative day shift applied to
    // 09:00:00.
    const auto now = Local(2024, 3, 1, 9, 0, 0);
    // Column 2, descending, gives the second sort key FILESIZE descending, which every built
    // filter must keep.
    EVD_SEARCH_FILTER current = NormalListFilter(42, 2, false);
    current.kind = kKindCase; // replaced by a kind tag, kept otherwise
    // Last week, last month, last 3 months and last year set modifyFrom to now shifted by -7, -31,
    // -92 and -365 days. "Earlier" sets modifyTo to the one-year stamp instead. An empty or
    // unknown time value, or an unknown title, builds nothing. An unknown kind still builds an
    // active filter that keeps the current kind. Typed text becomes the keywords with each
    // asterisk turned into two percent signs, and blanks alone still count as a search.
    struct Case
    {
        const char* name;
        std::vector<PJ_SEARCH_SETTING> tags;
        std::u16string text;
        bool active;
        std::u16string modifyFrom, modifyTo, keywords;
        // The kind the built filter must have: the tag's kind, or kKindCase carried over from
        // current.
        int32_t kind;
    } cases[] = {
        {"nothing", {}, u"", false, u"", u"", u"", kKindCase},
        {"last week",
         {Tag(kSearchTitleTime, kSearchLastWeek)},
         u"",
         true,
         u"2024-02-23 09:00:00.000",
         u"",
         u"",
         kKindCase},
        {"last month",
         {Tag(kSearchTitleTime, kSearchLastMonth)},
         u"",
         true,
         u"2024-01-30 09:00:00.000",
         u"",
         u"",
         kKindCase},
        {"last 3 months",
         {Tag(kSearchTitleTime, kSearchLast3Months)},
         u"",
         true,
         u"2023-11-30 09:00:00.000",
         u"",
         u"",
         kKindCase},
        {"last year",
         {Tag(kSearchTitleTime, kSearchLastYear)},
         u"",
         true,
         u"2023-03-02 09:00:00.000",
         u"",
         u"",
         kKindCase},
        {"earlier",
         {Tag(kSearchTitleTime, kSearchEarlier)},
         u"",
         true,
         u"",
         u"2023-03-02 09:00:00.000",
         u"",
         kKindCase},
        {"all times", {Tag(kSearchTitleTime, u"")}, u"", false, u"", u"", u"", kKindCase},
        {"a time the menu lacks", {Tag(kSearchTitleTime, u"最近2年")}, u"", false, u"", u"", u"", kKindCase},
        {"folders", {Tag(kSearchTitleKind, kSearchFolder)}, u"", true, u"", u"", u"", kKindFolder},
        {"videos", {Tag(kSearchTitleKind, kSearchVideo)}, u"", true, u"", u"", u"", kKindVideo},
        {"pictures", {Tag(kSearchTitleKind, kSearchPicture)}, u"", true, u"", u"", u"", kKindPicture},
        {"others", {Tag(kSearchTitleKind, kSearchOther)}, u"", true, u"", u"", u"", kKindOther},
        {"a kind the menu lacks", {Tag(kSearchTitleKind, u"音频")}, u"", true, u"", u"", u"", kKindCase},
        {"an unknown title", {Tag(u"大小", u"大")}, u"", false, u"", u"", u"", kKindCase},
        {"text", {}, u"report", true, u"", u"", u"report", kKindCase},
        {"an asterisk", {}, u"a*b", true, u"", u"", u"a%%b", kKindCase},
        {"two asterisks and a blank", {}, u"*x* y", true, u"", u"", u"%%x%% y", kKindCase},
        {"blanks only", {}, u"  ", true, u"", u"", u"  ", kKindCase},
        {"everything",
         {Tag(kSearchTitleKind, kSearchPicture), Tag(kSearchTitleTime, kSearchEarlier)},
         u"img*",
         true,
         u"",
         u"2023-03-02 09:00:00.000",
         u"img%%",
         kKindPicture},
    };
    // SCOPED_TRACE labels every failure inside the row with its name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = BuildSearchFilter(current, 42, c.tags, c.text, now);
        // A mismatch here ends the test, so f is never dereferenced when it is empty.
        ASSERT_EQ(f.has_value(), c.active);
        if (!f)
            continue;
        EXPECT_EQ(f->parentId, 42);
        // parentId stays the pane's node, while subtreeOf widens the query to every descendant.
        EXPECT_EQ(f->subtreeOf, 42) << "a search covers the whole subtree";
        EXPECT_EQ(f->modifyFrom, c.modifyFrom);
        EXPECT_EQ(f->modifyTo, c.modifyTo);
        EXPECT_EQ(f->keywords, c.keywords);
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(f->order[0].column, u"SHOWPRIORITY") << "the list's order stays";
        EXPECT_EQ(f->order[1].column, u"FILESIZE");
        EXPECT_FALSE(f->order[1].ascending);
    }
}

TEST(SearchFilter, ATitleHasOneTagAndAnEmptyValueRemovesIt)
{
    // SetSearchTag edits this list in place, so each step starts from the previous step's result.
    std::vector<PJ_SEARCH_SETTING> tags;
    // Setting a title that is already present replaces its value where it stands, and setting the
    // same value again changes nothing. An empty value removes the title, and a second removal
    // does nothing. A title set again after its removal goes to the end.
    struct Step
    {
        const char16_t* title;
        const char16_t* value;
        std::vector<std::u16string> expect; // title=value of each tag, in order
    } steps[] = {
        {kSearchTitleTime, kSearchLastWeek, {u"修改时间=最近1周"}},
        {kSearchTitleKind, kSearchVideo, {u"修改时间=最近1周", u"类型=视频"}},
        {kSearchTitleTime, kSearchEarlier, {u"修改时间=更早", u"类型=视频"}},
        {kSearchTitleTime, kSearchEarlier, {u"修改时间=更早", u"类型=视频"}},
        {kSearchTitleTime, u"", {u"类型=视频"}},
        {kSearchTitleTime, u"", {u"类型=视频"}},
        {kSearchTitleTime, kSearchLastYear, {u"类型=视频", u"修改时间=最近1年"}},
        {kSearchTitleKind, u"", {u"修改时间=最近1年"}},
        {kSearchTitleTime, u"", {}},
    };
    for (const Step& s : steps) {
        SetSearchTag(tags, s.title, s.value, s.value);
        std::vector<std::u16string> got;
        for (auto& t : tags)
            got.push_back(t.title + u"=" + t.value);
        EXPECT_EQ(got, s.expect) << Utf16ToUtf8(s.title) << " " << Utf16ToUtf8(s.value);
    }
    // With every tag removed and no text, no filter is built.
    EXPECT_FALSE(BuildSearchFilter(NormalListFilter(1, -1, true), 1, tags, u"", WallClock::now()))
        << "without tags and text the pane lists normally";
}

TEST(SearchFilter, TheListSortBecomesTheQueryOrder)
{
    // Default-constructed filters. Only the kind or the priority marks a list as a list of cases.
    EVD_SEARCH_FILTER plain, cases, priority100;
    cases.kind = kKindCase;
    priority100.priorityIs = kPriorityCase;
    // Columns 0 to 3 pick NAME, EVDFILETYPE, FILESIZE and MODIFYTIME with the given direction.
    // Column -1, and 4 (past the last column), fall back to a default that ignores the given
    // direction. That default is EVDFILETYPE ascending for a plain list, and MODIFYTIME descending
    // for a list of cases, whether marked by kind or by priority. An explicit column wins over the
    // default even for cases.
    struct Case
    {
        const EVD_SEARCH_FILTER* filter;
        int32_t column;
        bool ascending;
        const char16_t* field;
        bool expectAscending;
    } table[] = {
        {&plain, 0, true, u"NAME", true},         {&plain, 1, false, u"EVDFILETYPE", false},
        {&plain, 2, true, u"FILESIZE", true},     {&plain, 3, false, u"MODIFYTIME", false},
        {&cases, 0, false, u"NAME", false},       {&plain, -1, false, u"EVDFILETYPE", true},
        {&cases, -1, true, u"MODIFYTIME", false}, {&priority100, -1, true, u"MODIFYTIME", false},
        {&plain, 4, false, u"EVDFILETYPE", true},
    };
    for (const Case& c : table) {
        auto o = ListSortOrder(*c.filter, c.column, c.ascending);
        EXPECT_EQ(o.column, c.field) << c.column;
        EXPECT_EQ(o.ascending, c.expectAscending) << c.column;
    }
    EVD_SEARCH_FILTER normal = NormalListFilter(7, 0, true);
    EXPECT_EQ(normal.parentId, 7);
    // -1 means no subtree, so a normal list shows only the node's own children.
    EXPECT_EQ(normal.subtreeOf, -1);
    EXPECT_EQ(normal.order[0].column, u"SHOWPRIORITY");
    EXPECT_FALSE(normal.order[0].ascending) << "higher priorities (cases on top) first";
    EXPECT_EQ(normal.order[1].column, u"NAME");
}

// A case with files whose disk files have set modification times, a
// subfolder, and a second case beside it.
class SearchLibraryTest : public StoreTest
{
protected:
    // The root allows file nodes to be added, and C:\src holds the disk files AddAged writes.
    // "other" is a sibling case whose files must never appear in a search of caseId.
    void SetUp() override
    {
        StoreTest::SetUp();
        AddRoot(u"D:\\Cases");
        ASSERT_EQ(fs::CreateDirectoryChain(u"C:\\src"), 0u);
        caseId = AddCase(u"case");
        sub = AddFolder(caseId, u"sub");
        other = AddCase(u"other");
    }

    int32_t AddAged(int32_t parent, const std::u16string& name, int ageDays)
    {
        // The counter keeps every disk file name unique, even when two nodes share a name.
        std::u16string src = u"C:\\src\\" + ToString16(++files) + u"-" + name;
        EXPECT_TRUE(fs::WriteFile(src, "x"));
        // The write time is set age days before the fixture's now. AddNode copies it into
        // MODIFYTIME, which the time tags compare against.
        EXPECT_TRUE(fs::SetLastWriteTime(src, now - std::chrono::hours(24) * ageDays));
        EVD_FILE_INFO f;
        f.NAME = name;
        f.PARENTID = parent;
        f.EVDFILETYPE = kKindVideo;
        f.SRCPATH = src;
        EXPECT_TRUE(db.AddNode(f, nullptr, true));
        // AddNode writes the new id back into f.
        return f.ID;
    }

    std::vector<std::u16string> Search(const std::vector<PJ_SEARCH_SETTING>& tags, const std::u16string& text,
                                       int32_t node)
    {
        // The search is built from a default list filter, as a pane would build it. When no filter
        // comes back, the plain list of the node's children is queried instead.
        auto f = BuildSearchFilter(NormalListFilter(node, -1, true), node, tags, text, now);
        std::vector<EVD_FILE_INFO> rows;
        EXPECT_TRUE(db.QueryNodes(f ? *f : NormalListFilter(node, -1, true), rows, true));
        return Names(rows);
    }

    // One "now" is shared by the file ages and the searches, so the day boundaries line up
    // exactly.
    const WallClock::time_point now = WallClock::now();
    int32_t caseId = -1, sub = -1, other = -1, files = 0;
};

TEST_F(SearchLibraryTest, EarlierListsOnlyEntriesOlderThanAYear)
{
    // 366 days is past the one-year cut and counts as earlier; 364 days does not. The folder "sub"
    // was just created, so it appears in the recent ranges but not in "earlier". Files of the
    // other case lie outside the subtree.
    AddAged(caseId, u"ancient.mp4", 2000);
    AddAged(sub, u"old.mp4", 400);
    AddAged(sub, u"just-old.mp4", 366);
    AddAged(caseId, u"almost.mp4", 364);
    AddAged(sub, u"recent.mp4", 3);
    AddAged(other, u"old-elsewhere.mp4", 900);
    struct Case
    {
        const char16_t* value;
        std::vector<std::u16string> expect;
    } cases[] = {
        {kSearchEarlier, {u"ancient.mp4", u"just-old.mp4", u"old.mp4"}},
        {kSearchLastYear, {u"almost.mp4", u"recent.mp4", u"sub"}},
        {kSearchLastWeek, {u"recent.mp4", u"sub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search({Tag(kSearchTitleTime, c.value)}, u"", caseId), c.expect) << Utf16ToUtf8(c.value);
    EXPECT_EQ(
        Search({Tag(kSearchTitleTime, kSearchEarlier), Tag(kSearchTitleKind, kSearchFolder)}, u"", caseId),
        std::vector<std::u16string>{})
        << "the folder was made now";
}

TEST_F(SearchLibraryTest, AnAsteriskStandsForAnyRunAndTheWholeSubtreeIsSearched)
{
    // An asterisk matches any run of characters, and matching ignores letter case. An underscore
    // or a percent sign in the text matches only itself: "a_b" must not find "ab". "b* a" is two
    // words, and a name must match both.
    for (auto name : {u"a-to-b.mp4", u"ab.mp4", u"A_B.mp4", u"b-then-a.mp4", u"axxx.mp4", u"50%.mp4"})
        AddAged(sub, name, 1);
    AddAged(caseId, u"alpha-beta.mp4", 1);
    AddAged(other, u"a1b.mp4", 1);
    struct Case
    {
        const char16_t* text;
        std::vector<std::u16string> expect;
    } cases[] = {
        {u"a*b", {u"A_B.mp4", u"a-to-b.mp4", u"ab.mp4", u"alpha-beta.mp4"}},
        {u"A*B", {u"A_B.mp4", u"a-to-b.mp4", u"ab.mp4", u"alpha-beta.mp4"}},
        {u"*xxx", {u"axxx.mp4"}},
        {u"a_b", {u"A_B.mp4"}},
        {u"50%", {u"50%.mp4"}},
        {u"b* a", {u"A_B.mp4", u"a-to-b.mp4", u"ab.mp4", u"alpha-beta.mp4", u"b-then-a.mp4"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search({}, c.text, caseId), c.expect) << Utf16ToUtf8(c.text);
    // Names sorts by UTF-16 code unit, so upper-case names come before lower-case ones in every
    // expected list.
    EXPECT_EQ(Search({}, u"", caseId), (std::vector<std::u16string>{u"alpha-beta.mp4", u"sub"}))
        << "no search: the node's own children only";
}
