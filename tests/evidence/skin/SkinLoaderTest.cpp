// The skin loader: the public load and its failures, lookups, the image
// cache, menus, strings, the source's location and clearing.

#include "SkinTestUtil.h"

#include <gtest/gtest.h>

using namespace vel;
using namespace vel::test;

namespace {

// A 20 x 10 picture: left half red, right half blue.
gfx::Bitmap Picture()
{
    // The board starts all red; the blue fill then covers columns 10 to 19, so an image cut with
    // rect 10,0,10,10 from this picture holds only blue pixels.
    gfx::Bitmap b(20, 10, 0xFFFF0000);
    b.FillRect(10, 0, 10, 10, 0xFF0000FF);
    return b;
}

} // namespace

TEST(SkinLoader, PublicLoadSucceedsOrFailsAsAWhole)
{
    // Each case's body is wrapped in a public section by SkinXml, and `ok` is what both the load's
    // return and IsLoaded must report afterwards. A rectangle past the picture's edges is listed
    // as a success, so it is not treated as a load fault.
    struct Case
    {
        const char* what;
        std::string body; // inside <public>
        bool ok;
    } cases[] = {
        {"colours", R"(<colors><color name="a" value="1,2,3"/><color name="b" value="#010203"/></colors>)",
         true},
        {"duplicate colour names",
         R"(<colors><color name="a" value="1,2,3"/><color name="a" value="4,5,6"/></colors>)", false},
        {"names differing in case are two names",
         R"(<colors><color name="a" value="1,2,3"/><color name="A" value="4,5,6"/></colors>)", true},
        {"the same name in two kinds",
         R"(<colors><color name="a" value="1,2,3"/></colors><sizes><size name="a" value="1,2"/></sizes>)",
         true},
        {"a colour without a name", R"(<colors><color value="1,2,3"/></colors>)", false},
        {"an empty name", R"(<colors><color name="" value="1,2,3"/></colors>)", false},
        {"a colour that does not parse", R"(<colors><color name="a" value="red"/></colors>)", false},
        {"a colour without a value", R"(<colors><color name="a"/></colors>)", false},
        {"a reference to an earlier colour",
         R"(<colors><color name="a" value="1,2,3"/><color name="b" value="[a]"/></colors>)", true},
        {"a reference to nothing", R"(<colors><color name="b" value="[nothing]"/></colors>)", false},
        {"a reference to a later colour",
         R"(<colors><color name="b" value="[a]"/><color name="a" value="1,2,3"/></colors>)", false},
        {"unknown sections and items are skipped",
         R"(<widgets/><colors><shade name="x"/><color name="a" value="1,2,3"/></colors><strings><string name="s" value="v"/></strings>)",
         true},
        {"a font without a face", R"(<fonts><font name="f" size="12"/></fonts>)", false},
        {"an image rectangle outside the picture",
         R"(<images><image name="i" file="pic.png" rect="500,500,10,10"/></images>)", true},
        {"an image whose file is missing", R"(<images><image name="i" file="none.png"/></images>)", false},
        {"an image without a source", R"(<images><image name="i" rect="0,0,1,1"/></images>)", false},
        {"an image with a bad key",
         R"(<images><image name="i" file="pic.png" minmask="x" maxmask="1,1,1"/></images>)", false},
        {"an icon that is not one", R"(<icons><icon name="i" file="pic.png"/></icons>)", false},
        {"a menu item with a bad id", R"(<menus><menu name="m"><item id="x" text="a"/></menu></menus>)",
         false},
        {"a size and a rectangle",
         R"(<sizes><size name="s" value="3,4"/></sizes><rects><rect name="r" value="[s]"/></rects>)",
         false}, // a size is not a rectangle
    };
    // A fresh SkinFolder for each case keeps one case's loaded state out of the next, and writing
    // pic.png first gives the image cases a real file to decode.
    for (const Case& c : cases) {
        SkinFolder f;
        f.WritePicture("pic.png", Picture());
        EXPECT_EQ(f.Load(SkinXml(c.body)), c.ok) << c.what;
        EXPECT_EQ(f.loader.IsLoaded(), c.ok) << c.what;
        gfx::Color colour;
        if (!c.ok) { // nothing of a failed load stays, not even what came before the fault
            // In the duplicate-name case colour "a" was accepted before the second "a" failed, so
            // this lookup checks that the failed load was rolled back, not only that "a" was never
            // defined.
            EXPECT_FALSE(f.loader.GetColor(u"a", colour)) << c.what;
        }
    }
}

TEST(SkinLoader, DuplicatesAcrossPublicSectionsAndNotASkinFile)
{
    SkinFolder f;
    // Names must be unique across every public section of one file, not only within one section,
    // so the second colour "a" fails the load.
    EXPECT_FALSE(f.Load(R"(<zbskin><public><colors><color name="a" value="1,1,1"/></colors></public>
                            <public><colors><color name="a" value="2,2,2"/></colors></public></zbskin>)"));
    // A public section under a root other than zbskin is not read as a skin, so the load fails
    // even though its content is valid.
    EXPECT_FALSE(f.Load(R"(<skin><public><colors><color name="a" value="1,1,1"/></colors></public></skin>)"));
    EXPECT_FALSE(f.Load("not xml at all"));
    // The same folder object is reused after three failed loads, so a failure leaves the loader
    // able to load again.
    EXPECT_TRUE(f.Load("<ZBSKIN/>")); // names ignore case; no public section is no fault
}

TEST(SkinLoader, LookupsUseTheExactNames)
{
    SkinFolder f;
    f.WritePicture("pic.png", Picture());
    ASSERT_TRUE(f.Load(SkinXml(R"(
        <sizes><size name="min" value="400,320"/></sizes>
        <rects><rect name="pos" value="1,2,30,40"/></rects>
        <colors><color name="back" value="246,249,250"/></colors>
        <fonts><font name="txt" face="宋体"/><font name="big" face="微软雅黑" size="30" weight="Bold" italic="TRUE" underline="true"/>
               <font name="odd" face="宋体" size="huge" weight="heavy"/></fonts>
        <images><image name="whole" file="pic.png"/><image name="right" file="pic.png" rect="10,0,10,10" minmask="0,0,250" maxmask="5,5,255"/></images>)")));
    gfx::Size size;
    gfx::Rect rect;
    gfx::Color colour;
    EXPECT_TRUE(f.loader.GetSize(u"min", size));
    EXPECT_EQ(size, (gfx::Size{400, 320}));
    EXPECT_TRUE(f.loader.GetRect(u"pos", rect));
    // The file gives x,y,width,height, but the lookup returns left,top,right,bottom: 1,2,30,40
    // becomes right 1+30=31 and bottom 2+40=42.
    EXPECT_EQ(rect, (gfx::Rect{1, 2, 31, 42}));
    EXPECT_TRUE(f.loader.GetColor(u"back", colour));
    EXPECT_EQ(colour, gfx::Rgb(246, 249, 250));
    // Lookups of colours are exact, unlike GetString, which ignores letter case. Another case or a
    // trailing space is another name.
    EXPECT_FALSE(f.loader.GetColor(u"Back", colour));
    EXPECT_FALSE(f.loader.GetColor(u"back ", colour));

    gfx::Font* font = nullptr;
    ASSERT_TRUE(f.loader.GetFont(u"txt", font));
    // With only a face given, the font gets size 12, normal weight, and no italic or underline.
    // The "big" font shows that "Bold", "TRUE" and "true" are read whatever their letter case.
    EXPECT_EQ(font->Spec(), (gfx::FontSpec{u"宋体", 12, gfx::kWeightNormal, false, false}));
    ASSERT_TRUE(f.loader.GetFont(u"big", font));
    EXPECT_EQ(font->Spec(), (gfx::FontSpec{u"微软雅黑", 30, gfx::kWeightBold, true, true}));
    ASSERT_TRUE(f.loader.GetFont(u"odd", font)); // an unreadable size keeps 12, any other weight is normal
    EXPECT_EQ(font->Spec(), (gfx::FontSpec{u"宋体", 12, gfx::kWeightNormal, false, false}));

    _ZB_IMAGEEX *whole = nullptr, *right = nullptr;
    ASSERT_TRUE(f.loader.GetImage(u"whole", whole));
    ASSERT_TRUE(f.loader.GetImage(u"right", right));
    EXPECT_EQ(whole->rect, (gfx::Rect{0, 0, 20, 10})); // no Rect: the whole picture
    // An image without minmask has no low key, which is reported as kNoColor.
    EXPECT_EQ(whole->lowKey, gfx::kNoColor);
    // Rect 10,0,10,10 becomes left 10, top 0, right 20, bottom 10, the blue half. Minmask and
    // maxmask become the low and high colour keys.
    EXPECT_EQ(right->rect, (gfx::Rect{10, 0, 20, 10}));
    EXPECT_EQ(right->lowKey, gfx::Rgb(0, 0, 250));
    EXPECT_EQ(right->highKey, gfx::Rgb(5, 5, 255));
    // One picture file, decoded once and shared.
    EXPECT_EQ(whole->image, right->image);
    // Two image entries that name the same file leave one cache entry.
    EXPECT_EQ(f.loader.CachedImageCount(), 1u);

    // Ownership is checked by identity: a byte-for-byte copy of an owned image record is not
    // owned, and a null font never is.
    EXPECT_TRUE(f.loader.OwnsImage(whole));
    EXPECT_TRUE(f.loader.OwnsFont(font));
    _ZB_IMAGEEX copy = *whole;
    EXPECT_FALSE(f.loader.OwnsImage(&copy));
    EXPECT_FALSE(f.loader.OwnsFont(nullptr));

    // Clear drops every lookup and the image cache, and it resets the resource id to 0, so the
    // loader is back in its unloaded state.
    f.loader.Clear();
    EXPECT_FALSE(f.loader.IsLoaded());
    EXPECT_FALSE(f.loader.GetColor(u"back", colour));
    EXPECT_FALSE(f.loader.GetImage(u"whole", whole));
    EXPECT_EQ(f.loader.CachedImageCount(), 0u);
    EXPECT_EQ(f.loader.GetResourceId(), 0u);
}

TEST(SkinLoader, MenusFromItems)
{
    SkinFolder f;
    ASSERT_TRUE(f.Load(SkinXml(R"(
        <strings><string name="open" value="打开"/></strings>
        <menus><menu name="m">
          <item id="1" type="String" state="Default" text="[open]"/>
          <item type="Separator"/>
          <item id="2" type="String" state="Disable&amp;Checked" text="[missing] &amp; [open"/>
          <item text="更多">
            <item id="30" text="甲"/>
            <item id="31" state="Enable" text="乙"/>
          </item>
        </menu></menus>)")));
    ZBMenu* menu = nullptr;
    ASSERT_TRUE(f.loader.GetMenu(u"m", menu));
    ASSERT_EQ(menu->items.size(), 4u);
    EXPECT_EQ(menu->items[0].id, 1u);
    // Type String with state Default gives exactly the kZBMenuDefault flag.
    EXPECT_EQ(menu->items[0].flags, uint32_t(kZBMenuDefault));
    EXPECT_EQ(menu->items[0].text, u"打开"); // strings expand while the file is loaded
    EXPECT_EQ(menu->items[1].flags, uint32_t(kZBMenuSeparator));
    // The XML's &amp; leaves a literal & in the attribute, which joins two states. Disable sets
    // both the disabled and the grayed flags.
    EXPECT_EQ(menu->items[2].flags, uint32_t(kZBMenuDisabled | kZBMenuGrayed | kZBMenuChecked));
    // "[missing]" names no string and "[open" has no closing bracket, so both stay as written;
    // only the escaped ampersand changes.
    EXPECT_EQ(menu->items[2].text, u"[missing] & [open");
    // An item with child items and no id becomes a popup whose flags are only kZBMenuPopup.
    ASSERT_TRUE(menu->items[3].popup);
    EXPECT_EQ(menu->items[3].flags, uint32_t(kZBMenuPopup));
    EXPECT_EQ(menu->items[3].popup->items.size(), 2u);
    EXPECT_EQ(menu->items[3].popup->items[1].flags, uint32_t(kZBMenuString));
    // Find also searches sub-menus: id 31 exists only inside the popup.
    ASSERT_TRUE(menu->Find(31));
    EXPECT_EQ(menu->Find(31)->text, u"乙");
    EXPECT_FALSE(menu->Find(99));
    EXPECT_TRUE(f.loader.OwnsMenu(menu));
    // A failing item deep inside fails the whole menu, and so the load.
    EXPECT_FALSE(f.Load(
        SkinXml(R"(<menus><menu name="m"><item id="1"/><item><item id="bad"/></item></menu></menus>)")));
}

// What a window shows is the window system's popup menu made from the skin's:
// the same items, ids, texts, states and sub-menus.
TEST(SkinLoader, PopupMenusAreMadeFromTheSkinsMenus)
{
    SkinFolder f;
    ASSERT_TRUE(f.Load(SkinXml(R"xml(
        <menus><menu name="m">
          <item id="1" state="Default" text="打开(&amp;O)"/>
          <item type="Separator"/>
          <item id="2" state="Disable&amp;Checked" text="置顶"/>
          <item text="更多">
            <item id="30" text="甲"/>
            <item text="更深"><item id="40" text="乙"/></item>
          </item>
        </menu></menus>)xml")));
    // A menu name the skin does not define yields an empty optional rather than an empty menu.
    EXPECT_FALSE(ZBLoadPopupMenu(f.loader, u"nothing"));
    std::optional<gui::Menu> menu = ZBLoadPopupMenu(f.loader, u"m");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->Count(), 4);
    struct Expect
    {
        uint32_t id;
        const char16_t* text;
        uint32_t flags;
    } items[] = {
        {1, u"打开(&O)", gui::kMfDefault},
        {0, u"", gui::kMfSeparator},
        {2, u"置顶", gui::kMfDisabled | gui::kMfGrayed | gui::kMfChecked},
        {0, u"更多", gui::kMfPopup},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const gui::MenuItem* item = menu->ItemAt(i);
        ASSERT_TRUE(item);
        // Popup items are matched on text and flags only; their ids are not compared.
        if (!(items[i].flags & gui::kMfPopup)) {
            EXPECT_EQ(item->id, items[i].id);
        }
        EXPECT_EQ(item->text, items[i].text);
        EXPECT_EQ(item->flags, items[i].flags);
    }
    EXPECT_FALSE(menu->ItemAt(2)->IsEnabled());
    gui::Menu* more = menu->SubMenu(3);
    ASSERT_TRUE(more);
    ASSERT_EQ(more->Count(), 2);
    EXPECT_EQ(more->ItemAt(0)->id, 30u);
    // The second item of the sub-menu is itself a popup, so sub-menus nest two levels deep, and
    // the top menu's Find reaches id 40 through both.
    ASSERT_TRUE(more->SubMenu(1));
    ASSERT_TRUE(menu->Find(40));
    EXPECT_EQ(menu->Find(40)->text, u"乙");
}

TEST(SkinLoader, StringsAreLookedUpInTheSource)
{
    SkinFolder f;
    // Caption and caption are defined in different letter cases and do not fail the load, although
    // string lookup ignores case.
    ASSERT_TRUE(f.Load(R"(<zbskin>
        <public><strings><string name="Caption" value="提示"/><string name="caption" value="second"/></strings></public>
        <public><strings><string name="app" value="档案库"/><string name="loop" value="[app]"/></strings></public>
      </zbskin>)"));
    std::u16string v;
    // The string lookup ignores letter case, so "CAPTION" finds the first of the two definitions.
    EXPECT_TRUE(f.loader.GetString(u"CAPTION", v)); // any letter case, first one wins
    EXPECT_EQ(v, u"提示");
    EXPECT_TRUE(f.loader.GetString(u"app", v));
    EXPECT_FALSE(f.loader.GetString(u"nothing", v));
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"[caption]", u"提示"},
        {u"<[app]> 与 [caption]", u"<档案库> 与 提示"},
        {u"[unknown] stays", u"[unknown] stays"},
        {u"open [app", u"open [app"},
        {u"[[app]]", u"[档案库]"},
        {u"[loop]", u"[app]"}, // values are not expanded again
        {u"", u""},
        {u"]app[", u"]app["},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.loader.ExpandStrings(c.in), c.out) << Utf16ToUtf8(c.in);

    // Strings are read from the source each time: a changed file is seen.
    f.WriteSkin(R"(<zbskin><public><strings><string name="app" value="新值"/></strings></public></zbskin>)");
    EXPECT_TRUE(f.loader.GetString(u"app", v));
    EXPECT_EQ(v, u"新值");
    // Nothing loaded: nothing found.
    f.loader.Clear();
    // After Clear, no string is found and ExpandStrings leaves the reference unchanged.
    EXPECT_FALSE(f.loader.GetString(u"app", v));
    EXPECT_EQ(f.loader.ExpandStrings(u"[app]"), u"[app]");
}

TEST(SkinLoader, FolderSourceLocation)
{
    SkinFolder f;
    ASSERT_TRUE(f.Load("<zbskin/>"));
    // The path is made as the folder, the language as four hex digits, then skin.xml.
    EXPECT_EQ(f.loader.SkinFilePath(), u"D:\\skins\\0804\\skin.xml");
    struct Case
    {
        const char16_t* folder;
        uint16_t language;
        const char* env;
        const char16_t* tail;
    } cases[] = {
        {u"D:\\skins", 0x0409, nullptr, u"D:\\skins\\0409\\skin.xml"},
        {u"D:\\skins", 0x0809, nullptr, u"D:\\skins\\0409\\skin.xml"}, // every English is 0409
        {u"D:\\skins", 0, "zh_CN.UTF-8", u"D:\\skins\\0804\\skin.xml"},
        {u"D:\\skins", 0, "en_GB.UTF-8", u"D:\\skins\\0409\\skin.xml"},
        {u"D:\\skins", 0, "zh_TW.UTF-8", u"D:\\skins\\0404\\skin.xml"},
        {u"D:\\skins", 0, "C", u"D:\\skins\\0409\\skin.xml"},
        {u"sub", 0x0804, nullptr, u"\\sub\\0804\\skin.xml"}, // below the module's folder
        {u"", 0x0804, nullptr, u"\\0804\\skin.xml"},         // the module's folder itself
    };
    for (const Case& c : cases) {
        if (c.env) {
            // A language of 0 takes the language from LC_ALL. "C" and English locales map to 0409,
            // zh_CN to 0804 and zh_TW to 0404.
            setenv("LC_ALL", c.env, 1);
        }
        ZBSkinLoader l;
        // The module handle is null, and a relative folder is joined to the module's own folder.
        l.LoadPublicFromFolder(nullptr, c.folder, c.language); // may fail: only the path matters
        std::u16string path = l.SkinFilePath();
        // The ending is compared without regard to case because the module folder in front differs
        // from machine to machine.
        EXPECT_TRUE(EndsWithIgnoreCase(path, c.tail)) << Utf16ToUtf8(path);
        // This selects the two relative cases, "sub" and the empty folder; their path must then
        // contain the drive colon of the module's absolute folder.
        if (std::u16string(c.folder).empty() || c.folder[0] == u's') {
            EXPECT_NE(path.find(u':'), std::u16string::npos)
                << "module folder is absolute: " << Utf16ToUtf8(path);
        }
        // The variable is cleared after each case so that a locale set for one case does not carry
        // into the next case or into later tests.
        unsetenv("LC_ALL");
    }
}
