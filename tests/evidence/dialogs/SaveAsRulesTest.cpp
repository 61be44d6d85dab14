// The Open/Save dialog's rules that need no window: the type list of a
// filter text, names fitted to a type, refused names, and paths written
// with either separator.

#include "evidence/dialogs/SaveAsRules.h"
#include "platform/base/Strings.h"

#include <gtest/gtest.h>

using namespace vel;
using namespace vel::evd;

// The text alternates description and pattern, split on '|', with spaces trimmed. A pair whose
// description is blank is dropped, as with "||*.txt" or "  |*.b". A description with no pattern
// after it is kept with an empty pattern, and a trailing '|' adds nothing.
TEST(SaveAsRules, FilterTextGivesTheTypes)
{
    struct Case
    {
        const char16_t* filter;
        std::vector<EVD_FILE_TYPE> types;
    } cases[] = {
        {u"Video|*.mp4||*.txt|All|*.*", {{u"Video", u"*.mp4"}, {u"All", u"*.*"}}},
        {u" 视频文件 | *.mp4;*.avi |所有文件|*.*", {{u"视频文件", u"*.mp4;*.avi"}, {u"所有文件", u"*.*"}}},
        {u"", {}},
        {u"|*.mp4", {}},
        {u"Video", {{u"Video", u""}}},
        {u"Video|*.mp4|", {{u"Video", u"*.mp4"}}},
        {u"A|*.a|  |*.b|C|*.c", {{u"A", u"*.a"}, {u"C", u"*.c"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFileTypes(c.filter), c.types) << Utf16ToUtf8(c.filter);
}

TEST(SaveAsRules, PreselectionFallsBackToTheFirstType)
{
    auto types = ParseFileTypes(u"Video|*.mp4|All|*.*");
    // A description that matches gives its index. Anything else gives 0, and an empty list gives
    // -1.
    EXPECT_EQ(PreselectedType(types, u"All"), 1);
    EXPECT_EQ(PreselectedType(types, u"all"), 0) << "descriptions compare exactly";
    EXPECT_EQ(PreselectedType(types, u""), 0);
    EXPECT_EQ(PreselectedType({}, u"All"), -1);
}

// A name is kept when its extension matches any pattern without regard to case, or when a pattern
// is "*.*". Otherwise its last extension is replaced by the first non-empty pattern's extension,
// or that extension is appended when there is none. For example, "a.b.txt" with "*.mp4" becomes
// "a.b.mp4". A leading dot such as ".hidden" counts as no extension, a trailing dot is replaced,
// and empty patterns leave the name as it is.
TEST(SaveAsRules, NamesAreFittedToTheChosenType)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* patterns;
        const char16_t* fitted;
    } cases[] = {
        {u"report", u"*.mp4;*.avi", u"report.mp4"}, {u"clip.AVI", u"*.mp4;*.avi", u"clip.AVI"},
        {u"a.b.txt", u"*.mp4", u"a.b.mp4"},         {u"a.b.txt", u"*.*", u"a.b.txt"},
        {u"a.b.txt", u"*.mp4;*.*", u"a.b.txt"},     {u".hidden", u"*.mp4", u".hidden.mp4"},
        {u"trail.", u"*.mp4", u"trail.mp4"},        {u"MOVIE.Mp4", u" *.MP4 ", u"MOVIE.Mp4"},
        {u"执法记录", u"*.mp4", u"执法记录.mp4"},   {u"plain", u"", u"plain"},
        {u"x.avi", u"*.mp4;;*.mov", u"x.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitNameToType(c.name, c.patterns), c.fitted)
            << Utf16ToUtf8(c.name) << " / " << Utf16ToUtf8(c.patterns);
}

TEST(SaveAsRules, RefusedNamesGiveTheirMessage)
{
    // The length pins the message's form: 21 is the text plus a space plus the nine listed
    // characters, so the text itself is 11.
    EXPECT_EQ(std::u16string(kMsgNameBadChars).size(), 21u) << "the text, a space and the nine characters";
    EXPECT_EQ(NameProblem(u""), kMsgNameEmpty);
    EXPECT_EQ(NameProblem(u"fine name.mp4"), u"");
    // Each refused character is put between two allowed ones, so the check cannot pass on the
    // edges of the name alone.
    for (char16_t bad : std::u16string(kBadNameChars)) {
        std::u16string name = u"a";
        name += bad;
        name += u"b";
        EXPECT_EQ(NameProblem(name), kMsgNameBadChars) << Utf16ToUtf8(name);
    }
}

// Both separators become backslashes, and doubled ones collapse except for the leading pair of a
// share path. A trailing separator is dropped, except that a drive root keeps or gains its
// backslash, so "D:" becomes "D:\".
TEST(SaveAsRules, EitherSeparatorGivesOnePath)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"D:/cases/a", u"D:\\cases\\a"},
        {u"D:\\cases\\a", u"D:\\cases\\a"},
        {u"D:\\cases//a\\", u"D:\\cases\\a"},
        {u"D:/", u"D:\\"},
        {u"D:", u"D:\\"},
        {u"//nas/share/x/", u"\\\\nas\\share\\x"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalisePath(c.in), c.out) << Utf16ToUtf8(c.in);
}
