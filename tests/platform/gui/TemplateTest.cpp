// Dialog templates and menus as data: the text compiler and its errors,
// the binary reader against malformed bytes, dialogs built from templates
// (controls in place, in pixels, before the dialog's initialisation runs),
// and templates and menus found among a module's resources.

#include "GuiTest.h"

#include "platform/gui/Button.h"
#include "platform/gui/Dialog.h"
#include "platform/gui/Static.h"
#include "platform/gui/Templates.h"

namespace vel::gui::test {

namespace {

// The span points into s without copying, so it stays valid only while that string lives
// unchanged; a temporary such as dialog + "x" lasts until the end of the full expression that
// decodes it.
std::span<const unsigned char> Bytes(const std::string& s)
{
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Runs text through both stages, compile to bytes and then decode. A failure at either stage is
// reported as a test failure with the compiler's message. An empty template is still returned, so
// the caller's own checks fail instead of reading a missing value.
DialogTemplate Compile(std::string_view text)
{
    std::string error;
    std::string bin = CompileDialogText(text, &error);
    EXPECT_FALSE(bin.empty()) << error;
    auto t = DecodeDialogTemplate(Bytes(bin));
    EXPECT_TRUE(t.has_value());
    return t.value_or(DialogTemplate{});
}

// Covers the parser's syntax: a leading comment line, a trailing comment, "|" or plain spaces
// between style words, a quoted class name in place of a keyword, escaped quotes and a backslash
// in text, a negative x, and a raw number mixed with a style word.
constexpr std::string_view kSettings = R"(# comment line
dialog
size 317 212
style popup clipchildren sysmenu
exstyle 0x8
font 9 "宋体"
caption "参数设置"
item static 1011 "" 7 7 303 178 style hidden
item button 1 "确定" 181 189 60 20 style ownerdraw | tabstop
item button 2 "取消" 251 189 60 20 style ownerdraw tabstop  # trailing comment
item "Edit" 3007 "a \"quoted\"\\ text" -4 10 30 12 style autohscroll 0x40 exstyle clientedge
)";

} // namespace

TEST(TemplateText, CompilesEveryFieldOfADialog)
{
    DialogTemplate t = Compile(kSettings);
    EXPECT_EQ(t.units, Rect::FromXYWH(0, 0, 317, 212));
    EXPECT_EQ(t.style, kWsPopup | kWsClipChildren | kWsSysMenu);
    // The hex extended style 0x8 must come out as kWsExTopmost.
    EXPECT_EQ(t.exStyle, kWsExTopmost);
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.face, u"宋体");
    EXPECT_EQ(t.caption, u"参数设置");
    ASSERT_EQ(t.items.size(), 4u);
    // "style hidden" leaves only kWsChild, while items without it get kWsChild | kWsVisible added.
    // The keyword class static becomes the class name "Static".
    EXPECT_EQ(t.items[0],
              (DialogItemTemplate{u"Static", 1011, u"", Rect::FromXYWH(7, 7, 303, 178), kWsChild, 0}));
    EXPECT_EQ(t.items[1], (DialogItemTemplate{u"Button", 1, u"确定", Rect::FromXYWH(181, 189, 60, 20),
                                              kWsChild | kWsVisible | kBsOwnerDraw | kWsTabStop, 0}));
    EXPECT_EQ(t.items[2].units, Rect::FromXYWH(251, 189, 60, 20));
    EXPECT_EQ(t.items[3].className, u"Edit");
    EXPECT_EQ(t.items[3].text, u"a \"quoted\"\\ text");
    EXPECT_EQ(t.items[3].units.left, -4);
    // A named style and a raw number are or-ed onto the defaults; the inline comment gives
    // autohscroll's value.
    EXPECT_EQ(t.items[3].style, kWsChild | kWsVisible | 0x80u /* autohscroll */ | 0x40u);
    EXPECT_EQ(t.items[3].exStyle, kWsExClientEdge);
    // A template made in memory comes back the same through the binary form.
    std::string bin = EncodeDialogTemplate(t);
    EXPECT_EQ(DecodeDialogTemplate(Bytes(bin)), t);
}

TEST(TemplateText, RefusesBadTextsWithTheLine)
{
    // The cases include a 33-bit number (0x1ffffffff), a width of 40000, a style valid for buttons
    // but not for edits (ownerdraw), a style word without the 'style' keyword, an unquoted text
    // and an unclosed quote.
    struct Case
    {
        std::string_view text;
        std::string_view error; // must appear in the message
    } cases[] = {
        {"", "start with 'dialog'"},
        {"size 1 2\n", "line 1: the text must start with 'dialog'"},
        {"dialog\n", "no size"},
        {"dialog\nsize 10\n", "line 2: size takes"},
        {"dialog\nsize -1 5\n", "line 2"},
        {"dialog\nsize 10 10\nstyle popup nonsense\n", "line 3: unknown style 'nonsense'"},
        {"dialog\nsize 10 10\nitem button 1 \"x\" 1 2 3\n", "line 3: item takes"},
        {"dialog\nsize 10 10\nitem gizmo 1 \"x\" 1 2 3 4\n", "unknown control class 'gizmo'"},
        {"dialog\nsize 10 10\nitem button 1 \"x\" 1 2 3 4 style tabstop wobble\n", "unknown style 'wobble'"},
        {"dialog\nsize 10 10\nitem button 1 \"x\" 1 2 3 4 tabstop\n", "'style' or 'exstyle' expected"},
        {"dialog\nsize 10 10\nitem edit 1 \"x\" 1 2 3 4 style ownerdraw\n", "unknown style 'ownerdraw'"},
        {"dialog\nsize 10 10\nitem button 1 x 1 2 3 4\n", "text must be quoted"},
        {"dialog\nsize 10 10\nitem button 1 \"x 1 2 3 4\n", "line 3: unterminated string"},
        {"dialog\nsize 10 10\nitem button 1 \"x\" 1 2 40000 4\n", "position"},
        {"dialog\nsize 10 10\nfont 0 \"宋体\"\n", "font takes"},
        {"dialog\nsize 10 10\ncaption\n", "caption takes"},
        {"dialog\nsize 0x1ffffffff 1\n", "bad number"},
        {"dialog\nsize 10 10\nwhatever\n", "unknown statement 'whatever'"},
    };
    // Each bad text must compile to an empty string, and its error must contain the expected part,
    // which is often the line where parsing stopped. When the part is missing, both the text and
    // the full message are printed.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(CompileDialogText(c.text, &error), "") << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
}

// A popup line opens a submenu that a matching end closes, and flags follow an item's text. The
// top level holds one popup and one plain item, so Count is 2.
TEST(TemplateText, MenusNestWithSeparatorsAndFlags)
{
    std::string error;
    std::string bin = CompileMenuText(R"txt(menu
popup "操作文件"
  item 32813 "打开(&O)" default
  separator
  popup "工具" grayed
    item 32807 "视频播放(&V)\tF5" checked
  end
  item 32798 "删除(&D)" grayed
end
item 5 "顶层"
)txt",
                                      &error);
    ASSERT_FALSE(bin.empty()) << error;
    auto menu = DecodeMenu(Bytes(bin));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->Count(), 2);
    Menu* files = menu->SubMenu(0);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(menu->ItemAt(0)->text, u"操作文件");
    ASSERT_EQ(files->Count(), 4);
    EXPECT_EQ(files->ItemAt(0)->id, 32813u);
    EXPECT_EQ(files->ItemAt(0)->flags, kMfDefault);
    EXPECT_TRUE(files->ItemAt(1)->IsSeparator());
    // A popup item carries kMfPopup plus its own flags, so grayed on the popup line gives kMfPopup
    // | kMfGrayed.
    EXPECT_EQ(files->ItemAt(2)->flags, kMfPopup | kMfGrayed);
    ASSERT_NE(files->SubMenu(2), nullptr);
    EXPECT_EQ(files->SubMenu(2)->ItemAt(0)->text, u"视频播放(&V)\tF5");
    // State looks up an item by id within that submenu and returns its flags, here only the
    // checked mark.
    EXPECT_EQ(files->SubMenu(2)->State(32807), kMfChecked);
    // Find is called on the top menu and reaches an item one submenu down; grayed makes it report
    // not enabled.
    EXPECT_FALSE(menu->Find(32798)->IsEnabled());
    EXPECT_EQ(menu->ItemAt(1)->id, 5u);

    struct Case
    {
        std::string text;
        std::string_view error;
    } bad[] = {
        {"popup \"x\"\n", "line 1: the text must start with 'menu'"},
        {"menu\npopup \"a\"\nitem 1 \"b\"\n", "not closed"},
        {"menu\nend\n", "line 2: 'end' without 'popup'"},
        {"menu\nitem 1 \"a\" sparkly\n", "unknown item flag"},
        {"menu\nitem \"a\"\n", "item takes"},
        {"menu\nseparator 3\n", "separator takes nothing"},
        {"menu\npopup \"1\"\npopup \"2\"\npopup \"3\"\npopup \"4\"\npopup \"5\"\npopup \"6\"\npopup "
         "\"7\"\npopup \"8\"\npopup \"9\"\n",
         "line 10: menus nest too deep"},
    };
    for (const auto& c : bad) {
        std::string e;
        EXPECT_EQ(CompileMenuText(c.text, &e), "") << c.text;
        EXPECT_NE(e.find(c.error), std::string::npos) << c.text << " gave: " << e;
    }
}

// Every prefix shorter than the whole encoding must be refused. The reader therefore has to check
// the remaining length before each read instead of trusting counts stored in the data.
TEST(TemplateBinary, MalformedBytesAreRefusedNeverRead)
{
    std::string dialog = CompileDialogText(kSettings);
    std::string menu = CompileMenuText("menu\npopup \"a\"\nitem 1 \"b\"\nseparator\nend\n");
    ASSERT_FALSE(dialog.empty());
    ASSERT_FALSE(menu.empty());
    // Cut at every length: never accepted, never read past the end (ASan).
    for (size_t n = 0; n < dialog.size(); ++n) {
        std::vector<unsigned char> cut(dialog.begin(), dialog.begin() + n);
        EXPECT_FALSE(DecodeDialogTemplate(cut)) << n;
    }
    for (size_t n = 0; n < menu.size(); ++n) {
        std::vector<unsigned char> cut(menu.begin(), menu.begin() + n);
        EXPECT_FALSE(DecodeMenu(cut)) << n;
    }
    // Trailing bytes, a wrong version, a string longer than what is left.
    EXPECT_FALSE(DecodeDialogTemplate(Bytes(dialog + "x")));
    std::string v2 = dialog;
    // Byte 4, which the comment above calls the version, is set to 2 and must be refused.
    v2[4] = 2;
    EXPECT_FALSE(DecodeDialogTemplate(Bytes(v2)));
    std::string longFace = dialog;
    // The offsets add up to 27. Putting 0xFF there claims a string longer than the bytes that
    // follow.
    longFace[4 + 2 + 4 + 4 + 8 + 2 + 2 + 1] = char(0xFF); // face length
    EXPECT_FALSE(DecodeDialogTemplate(Bytes(longFace)));
    // Every single byte flipped: whatever comes out, nothing crashes.
    for (size_t i = 0; i < dialog.size(); ++i) {
        std::string f = dialog;
        // XOR with 0xA5 flips four bits of one byte at a time. The decode result is ignored: only
        // a crash or a sanitizer report fails the test.
        f[i] = char(f[i] ^ 0xA5);
        (void)DecodeDialogTemplate(Bytes(f));
    }
    // A menu deeper than the reader allows.
    std::string deep = "VMNU";
    // The bytes are built by hand because the menu compiler itself refuses this depth. The same
    // 12-byte record is appended twelve times, then two zero bytes end it.
    deep += std::string("\x01\x00", 2);
    for (int i = 0; i < 12; ++i)
        deep += std::string("\x01\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    deep += std::string(2, '\0');
    EXPECT_FALSE(DecodeMenu(Bytes(deep)));
}

// The listed face names, in different spellings and letter cases, give fixed base units whatever
// font is installed. cx is half the height, with 9 giving 5, and cy is the height.
TEST(DialogUnits, TheDialogFaceKeepsItsTargetSizes)
{
    struct Case
    {
        std::u16string face;
        int height;
        Size base;
    } cases[] = {
        {u"宋体", 12, {6, 12}}, {u"SimSun", 12, {6, 12}}, {u"新宋体", 12, {6, 12}},
        {u"宋体", 16, {8, 16}}, {u"宋体", 9, {5, 9}},     {u"NSIMSUN", 14, {7, 14}},
    };
    for (const auto& c : cases) {
        gfx::Font f(gfx::FontSpec{c.face, c.height});
        EXPECT_EQ(DialogBaseUnits(f), c.base) << c.height;
    }
    gfx::Font song(gfx::FontSpec{u"宋体", PointsToPixels(9)});
    // With 6 x 12 base units, 499 * 6 / 4 = 748.5 and 309 * 12 / 8 = 463.5, and both are
    // truncated.
    EXPECT_EQ(MapDialogRect({0, 0, 499, 309}, song), (Rect{0, 0, 748, 463}));
    // Other faces are measured: larger for a larger font.
    gfx::Font small(gfx::FontSpec{u"DejaVu Sans", 12}), big(gfx::FontSpec{u"DejaVu Sans", 24});
    EXPECT_GT(DialogBaseUnits(big).cx, DialogBaseUnits(small).cx);
    // For a measured face, cy is the font's own line height.
    EXPECT_EQ(DialogBaseUnits(small).cy, small.Metrics().height);
}

class TemplateDialogTest : public GuiTest
{
};

namespace {

// Records what exists when the initialisation runs.
class SettingsDialog : public Dialog
{
public:
    // Bound to id 1 in the test, so the template's first button is created as this member and not
    // as a new object.
    Button ok;
    bool sawControls = false;
    Rect okRectAtInit;

protected:
    // Runs during creation. It records whether the items already exist and where the bound button
    // sits, which shows controls are made and placed before initialisation.
    bool OnInitDialog() override
    {
        sawControls = Item(1) == &ok && Item(2) != nullptr && Item(1011) != nullptr;
        okRectAtInit = ok.RectInParent();
        return true;
    }
};

} // namespace

TEST_F(TemplateDialogTest, ControlsSitAtTheirDialogUnitsInPixelsBeforeInitialisation)
{
    // DoModal blocks in its own loop, so it runs on a separate UI thread while the test thread
    // inspects the dialog and clicks.
    UiThread ui;
    SettingsDialog dlg;
    dlg.SetTemplate(Compile(kSettings));
    dlg.Bind(1, dlg.ok);
    int result = 0;
    ui.Post([&] { result = dlg.DoModal(nullptr); });
    robot.WaitIdle();
    ASSERT_TRUE(dlg.IsWindow());
    EXPECT_TRUE(dlg.sawControls);
    // 6 x 12 base units: x * 6 / 4, y * 12 / 8.
    struct Case
    {
        int id;
        Rect pixels;
        bool visible;
    } cases[] = {
        {1011, Rect::FromXYWH(10, 10, 455, 267), false},
        {1, Rect::FromXYWH(271, 283, 90, 30), true},
        {2, Rect::FromXYWH(376, 283, 90, 30), true},
        {3007, Rect::FromXYWH(-6, 15, 45, 18), true},
    };
    for (const auto& c : cases) {
        Window* w = dlg.Item(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->RectInParent(), c.pixels) << c.id;
        EXPECT_EQ(w->IsVisible(), c.visible) << c.id;
        EXPECT_EQ(w->Font(), dlg.DialogFont()) << c.id;
    }
    EXPECT_EQ(dlg.okRectAtInit, Rect::FromXYWH(271, 283, 90, 30));
    // 317 * 6 / 4 = 475.5 and 212 * 12 / 8 = 318.
    EXPECT_EQ(dlg.ClientRect(), (Rect{0, 0, 475, 318})) << "the template sizes the client area";
    EXPECT_EQ(dlg.Text(), u"参数设置");
    EXPECT_EQ(dlg.Item(3007)->ClassName(), u"Edit");
    // Only the two buttons have tabstop, and they appear in template order; the hidden static and
    // the edit are left out.
    EXPECT_EQ(dlg.TabOrder(), (std::vector<Window*>{&dlg.ok, dlg.Item(2)}));
    Keep("TemplateDialog.settings");
    // Clicking button 2 ends the modal loop with kIdCancel, which DoModal returns on the UI thread
    // into result.
    robot.Click(Robot::CenterOf(dlg.Item(2)->Handle()));
    EXPECT_EQ(result, kIdCancel);
}

TEST_F(TemplateDialogTest, InMemoryTemplateWithoutControlsAndUnknownClasses)
{
    UiThread ui;
    // The message box's way: no items, the dialog lays out its own.
    DialogTemplate t;
    t.units = Rect::FromXYWH(0, 0, 200, 80);
    t.caption = u"提示";
    struct Box : Dialog
    {
        bool OnInitDialog() override
        {
            Own<Static>().Create(*this, MapDialogUnits(Rect::FromXYWH(10, 10, 120, 10)), kWsVisible, 7,
                                 u"内容");
            return true;
        }
    } box;
    box.SetTemplate(t);
    int result = 0;
    ui.Post([&] { result = box.DoModal(nullptr); });
    robot.WaitIdle();
    ASSERT_TRUE(box.IsWindow());
    // 200 x 80 dialog units with 6 x 12 base units give 300 x 120 pixels.
    EXPECT_EQ(box.ClientRect(), (Rect{0, 0, 300, 120}));
    EXPECT_EQ(box.Children().size(), 1u);
    // MapDialogUnits maps the corners 10,10 and 130,20 to 15,15 and 195,30.
    EXPECT_EQ(box.Item(7)->RectInParent(), Rect::FromXYWH(15, 15, 180, 15));
    ui.Call([&] { box.EndDialog(kIdOk); });
    robot.WaitIdle();
    EXPECT_EQ(result, kIdOk);

    // A class nobody makes fails the creation until a factory is registered.
    DialogTemplate custom = t;
    custom.items.push_back({u"VelTestGizmo", 9, u"", Rect::FromXYWH(1, 1, 10, 10)});
    Dialog d;
    d.SetTemplate(custom);
    // An unknown class makes creation fail: DoModal returns -1 and no window remains.
    EXPECT_EQ(ui.Call([&] { return d.DoModal(nullptr); }), -1);
    EXPECT_FALSE(d.IsWindow());
    // The factory is registered in lower case yet is found for "VelTestGizmo", so the class lookup
    // ignores case. The factory makes a Static, which is the class the item then reports.
    RegisterDialogControl(u"veltestgizmo", [] { return std::make_unique<Static>(); });
    Dialog d2;
    d2.SetTemplate(custom);
    ui.Post([&] { result = d2.DoModal(nullptr); });
    robot.WaitIdle();
    ASSERT_NE(d2.Item(9), nullptr);
    EXPECT_EQ(d2.Item(9)->ClassName(), u"Static");
    ui.Call([&] { d2.EndDialog(kIdCancel); });
    robot.WaitIdle();
}

TEST_F(TemplateDialogTest, ModuleResourcesCompiledByTheBuild)
{
    // This program embeds test texts (vel_embed_resources) and the
    // library's own resources.
    auto sample = LoadDialogTemplate(nullptr, 501);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->caption, u"样例");
    ASSERT_EQ(sample->items.size(), 2u);
    auto menu = LoadMenuResource(nullptr, 502);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->SubMenu(0)->SubMenu(1)->ItemAt(0)->id, 12u);
    EXPECT_FALSE(LoadDialogTemplate(nullptr, 999));
    // Id 501 holds a dialog template, so asking for it as a menu finds nothing.
    EXPECT_FALSE(LoadMenuResource(nullptr, 501)) << "a dialog is no menu";

    struct Case
    {
        uint32_t id;
        Size client; // pixels
        std::vector<int> items;
    } library[] = {
        {3003, {748, 463}, {3005, 3006, 3004, 3007, 1, 2}},
        {104, {475, 318}, {1011, 1, 2}},
        {107, {454, 267}, {1011}},
        {3004, {454, 267}, {3008}},
    };
    // Each library template is mapped with its own face and point size. Its item ids are compared
    // in template order.
    for (const auto& c : library) {
        auto t = LoadDialogTemplate(nullptr, c.id);
        ASSERT_TRUE(t) << c.id;
        gfx::Font f(gfx::FontSpec{t->face, PointsToPixels(t->pointSize)});
        Rect px = MapDialogRect(t->units, f);
        EXPECT_EQ((Size{px.Width(), px.Height()}), c.client) << c.id;
        std::vector<int> ids;
        for (const auto& it : t->items)
            ids.push_back(it.id);
        EXPECT_EQ(ids, c.items) << c.id;
    }
    auto context = LoadMenuResource(nullptr, 3010);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->ItemAt(0)->text, u"操作档案");
    EXPECT_EQ(context->ItemAt(1)->text, u"操作文件");
    EXPECT_NE(context->Find(32817), nullptr);

    // The settings dialog from its resource: the placeholder is hidden, the
    // buttons sit where the template puts them.
    UiThread ui;
    Dialog dlg;
    // Resource 104 has the settings layout, so its button lands at the same pixels as in the
    // kSettings test.
    ASSERT_TRUE(dlg.LoadTemplate(nullptr, 104));
    ui.Post([&] { dlg.DoModal(nullptr); });
    robot.WaitIdle();
    EXPECT_FALSE(dlg.Item(1011)->IsVisible());
    EXPECT_EQ(dlg.Item(1)->RectInParent(), Rect::FromXYWH(271, 283, 90, 30));
    Keep("TemplateDialog.104");
    ui.Call([&] { dlg.EndDialog(kIdOk); });
    robot.WaitIdle();
}

} // namespace vel::gui::test
