// Where the Open/Save dialog opens, on a small library: the work case, the
// request's place, the remembered place of opening or saving, the default
// folder, and places that no longer exist.

#include "evidence/dialogs/SaveAsPlace.h"
#include "evidence/core/EvdDataFolder.h"
#include "evidence/core/EvdTree.h"
#include "platform/fs/FileSystem.h"
#include "tests/evidence/core/StoreFixture.h"

#include <functional>

using namespace vel;
using namespace vel::evd;
using namespace vel::evd::test;

namespace {

class SaveAsPlaceTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The drive comes first because the library root and the outside folder created below both
        // lie on D:.
        box->Drive('D');
        AddRoot(u"D:\\lib");
        caseId = AddCase(u"案件一");
        folderId = AddFolder(caseId, u"现场");
        otherCaseId = AddCase(u"案件二");
        fs::CreateDirectoryChain(u"D:\\outside\\clips");
    }
    // Writes one setting under kSecEvd. Here the tests plant the remembered places that
    // InitialPlace reads.
    void Set(const char16_t* key, const std::u16string& value)
    {
        db.SetSetting(kSecEvd, key, value, false, true);
    }
    // The cases below use kind 2 to ask for a library node by id and kind 1 to ask for a computer
    // folder by path. The leading true marks the request as having a result record, which
    // InitialPlace needs before it reads the rest.
    static SAVEAS_START Start(int32_t kind, int32_t id, std::u16string path = {})
    {
        return {true, kind, id, std::move(path)};
    }
    // The expected library place carries the node's id and its NodePath. A computer place carries
    // -1 as its node id and only the folder path.
    SAVEAS_PLACE Library(int32_t id) { return {kSaveAsViewLibrary, id, NodePath(id, true, true)}; }
    static SAVEAS_PLACE Computer(std::u16string path) { return {kSaveAsViewComputer, -1, std::move(path)}; }

    // These stay -1 until SetUp has added the nodes, so the case tables must be built inside the
    // tests, not at fixture construction.
    int32_t caseId = -1, folderId = -1, otherCaseId = -1;
};

} // namespace

// Every case runs on the same store and nothing is reset between them, so settings written by one
// case stay for the later ones. For example, "a request without a result record is not read"
// expects Library(otherCaseId) only because the earlier "the last save in the library" case left
// kKeyLastSave at that id.
TEST_F(SaveAsPlaceTest, TheFirstPlaceThatAppliesWins)
{
    // Taken once before any case writes a setting, so every case that expects nothing to apply
    // compares against the same default folder.
    const SAVEAS_PLACE fallback = Computer(DefaultDirectory());
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        int mode;
        SAVEAS_START start;
        std::function<SAVEAS_PLACE()> want;
    } cases[] = {
        {"nothing known: the default folder", [] {}, kSaveAsModeSaveFile, {}, [&] { return fallback; }},
        {"the request's node", [] {}, kSaveAsModeOpen, Start(2, folderId), [&] { return Library(folderId); }},
        {"a request's node that does not exist", [] {}, kSaveAsModeOpen, Start(2, 9999),
         [&] { return fallback; }},
        {"a request's folder of the computer, either separator", [] {}, kSaveAsModeSaveFile,
         Start(1, -1, u"D:/outside//clips/"), [] { return Computer(u"D:\\outside\\clips"); }},
        {"a request's folder that is gone", [] {}, kSaveAsModeSaveFile, Start(1, -1, u"D:\\gone"),
         [&] { return fallback; }},
        {"the last save in the library",
         [&] {
             Set(kKeyLastSaveWnd, u"2");
             Set(kKeyLastSave, ToString16(otherCaseId));
         },
         kSaveAsModeSaveFile,
         {},
         [&] { return Library(otherCaseId); }},
        {"opening does not follow the last save", [] {}, kSaveAsModeOpen, {}, [&] { return fallback; }},
        {"the request comes before the last place", [] {}, kSaveAsModeSaveFile, Start(2, folderId),
         [&] { return Library(folderId); }},
        {"a request without a result record is not read", [] {}, kSaveAsModeSaveFile,
         SAVEAS_START{false, 2, 1, {}}, [&] { return Library(otherCaseId); }},
        {"the last open on the computer",
         [&] {
             Set(kKeyLastOpenWnd, u"1");
             Set(kKeyLastOpenComputer, u"D:\\outside\\clips");
         },
         kSaveAsModeOpen,
         {},
         [] { return Computer(u"D:\\outside\\clips"); }},
        {"a remembered folder that is gone",
         [&] { Set(kKeyLastOpenComputer, u"D:\\outside\\deleted"); },
         kSaveAsModeOpen,
         {},
         [&] { return fallback; }},
        {"a remembered node that is gone",
         [&] { Set(kKeyLastSave, u"424242"); },
         kSaveAsModeChooseFolder,
         {},
         [&] { return fallback; }},
        {"the work case before everything", [&] { Set(kKeyWorkCase, ToString16(caseId)); },
         kSaveAsModeSaveFile, Start(2, folderId), [&] { return Library(caseId); }},
        {"a cancelled work case counts as none", [&] { Set(kKeyWorkCase, u"-1"); }, kSaveAsModeOpen,
         Start(2, folderId), [&] { return Library(folderId); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's settings are written before InitialPlace runs so that it reads them, and they
        // are never undone.
        c.setUp();
        SAVEAS_PLACE want = c.want();
        SAVEAS_PLACE got = InitialPlace(c.mode, c.start);
        EXPECT_EQ(got.view, want.view);
        EXPECT_EQ(got.nodeId, want.nodeId);
        // Paths are compared as UTF-8 so that a mismatch prints readably in the failure message.
        EXPECT_EQ(Utf16ToUtf8(got.path), Utf16ToUtf8(want.path));
    }
}

// Each case saves a place, checks the exact settings that saving wrote, then asks for a start
// place with no request and expects the saved place back. A fresh fixture has no work case, so the
// remembered place is the one that applies.
TEST_F(SaveAsPlaceTest, ARememberedPlaceIsWhereTheNextDialogOpens)
{
    struct Case
    {
        int mode;
        SAVEAS_PLACE place;
        std::vector<std::pair<const char16_t*, std::u16string>> settings;
    } cases[] = {
        {kSaveAsModeSaveFile,
         Library(folderId),
         {{kKeyLastSaveWnd, u"2"}, {kKeyLastSave, ToString16(folderId)}}},
        {kSaveAsModeChooseFolder,
         Computer(u"D:\\outside\\clips"),
         {{kKeyLastSaveWnd, u"1"}, {kKeyLastSaveComputer, u"D:\\outside\\clips"}}},
        {kSaveAsModeOpen, Library(caseId), {{kKeyLastOpenWnd, u"2"}, {kKeyLastOpen, ToString16(caseId)}}},
    };
    for (const Case& c : cases) {
        // ASSERT stops the loop, because the later checks of that case would read settings that
        // were never written.
        ASSERT_TRUE(RememberPlace(c.mode, c.place));
        for (auto& [key, value] : c.settings)
            EXPECT_EQ(db.GetSetting(kSecEvd, key, true), value) << Utf16ToUtf8(key);
        EXPECT_EQ(InitialPlace(c.mode, {}), c.place);
    }
    // Saving remembered nothing for opening and the other way round.
    EXPECT_EQ(db.GetSetting(kSecEvd, kKeyLastOpenComputer, true), u"");
}
