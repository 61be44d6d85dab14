#pragma once
// Fixtures of the skinned window tests: a fixture skin whose pictures are
// plain colour blocks (so a pixel tells which look an anchor shows), a UI
// thread to run the windows on, and pixel helpers on the headless screen.

#include "SkinTestUtil.h"
#include "evidence/skin/ZBDialogFrame.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/Screen.h"

#include <memory>

namespace vel::test {

// The colours of the atlas blocks.
inline constexpr gfx::Color kNormal = gfx::Rgb(220, 0, 0);
inline constexpr gfx::Color kHover = gfx::Rgb(0, 200, 0);
inline constexpr gfx::Color kDown = gfx::Rgb(0, 0, 220);
inline constexpr gfx::Color kDisabled = gfx::Rgb(128, 128, 128);
inline constexpr gfx::Color kRestore = gfx::Rgb(230, 230, 0);
inline constexpr gfx::Color kRestoreHover = gfx::Rgb(255, 128, 0);
inline constexpr gfx::Color kCaption = gfx::Rgb(0, 0, 100);
inline constexpr gfx::Color kBorder = gfx::Rgb(40, 40, 40);
inline constexpr gfx::Color kBack = gfx::Rgb(200, 200, 200);
inline constexpr gfx::Color kPushed = gfx::Rgb(255, 0, 255);

// 80 x 80: anchor looks in the first rows, frame parts below. The top-left
// pixel of TopLeft and the top-right pixel of TopRight are transparent.
inline gfx::Bitmap FixtureAtlas()
{
    gfx::Bitmap b(80, 80, 0);
    auto block = [&](int x, int y, int w, int h, gfx::Color c) { b.FillRect(x, y, w, h, gfx::PixelOf(c)); };
    block(0, 0, 22, 22, kNormal);
    block(22, 0, 22, 22, kHover);
    block(44, 0, 22, 22, kDown);
    block(0, 22, 22, 22, kDisabled);
    block(22, 22, 22, 22, kRestore);
    block(44, 22, 22, 22, kRestoreHover);
    block(66, 0, 14, 22, kPushed);
    block(0, 50, 5, 30, kCaption);  // Top
    block(6, 50, 3, 30, kCaption);  // TopLeft
    block(10, 50, 3, 30, kCaption); // TopRight
    block(14, 50, 1, 10, kBorder);  // Left, Right
    block(16, 50, 5, 1, kBorder);   // Bottom
    block(16, 52, 1, 1, kBorder);   // corners
    b.SetPixel(6, 50, 0);
    b.SetPixel(12, 50, 0);
    return b;
}

inline std::string Looks(const char* normal = "0,0,22,22")
{
    return std::string("normal=\"") + normal +
           "\" hover=\"22,0,22,22\" down=\"44,0,22,22\" disable=\"0,22,22,22\"";
}

inline const std::string kFrameParts = R"(
      <parts>
        <part name="TopLeft" rect="6,50,3,30"/><part name="Top" rect="0,50,5,30"/>
        <part name="TopRight" rect="10,50,3,30"/>
        <part name="Left" rect="14,50,1,10"/><part name="Right" rect="14,50,1,10"/>
        <part name="Bottom" rect="16,50,5,1"/>
        <part name="BottomLeft" rect="16,52,1,1"/><part name="BottomRight" rect="16,52,1,1"/>
      </parts>)";

// The fixture skin file: frames "full" (every system anchor, custom
// anchors, resizing border), "withmenu" (a System anchor and the public
// menu "framemenu" as its menu), "closeonly", "broken" (a reference to
// nothing), and the skins of the control tests.
inline std::string FixtureSkinFile(const std::string& more = "")
{
    return SkinXml(R"(<images><image name="atlas" file="atlas.png"/></images>
      <menus><menu name="framemenu">
        <item id="61536" text="关闭窗口"/>
        <item type="Separator"/>
        <item id="501" text="关于"/>
        <item text="更多"><item id="502" state="Disable" text="帮助"/></item>
      </menu></menus>)",
                   R"(
    <skin name="full" class="ZBFrame">
      <image name="[atlas]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <minisize size="300,200"/>
      <border style="Resizing" left="4" top="4" right="4" bottom="4"/>
      <caption>
        <height value="30"/>
        <title><color value="255,255,255"/></title>
        <anchors>
          <anchor name="System" rect="4,4,22,22" )" +
                       Looks() + R"(/>
          <anchor name="Minimize" rect="-81,4,22,22" )" +
                       Looks() + R"(/>
          <anchor name="Maximize" rect="-54,4,22,22" )" +
                       Looks() + R"(/>
          <anchor name="Restore" rect="-54,4,22,22" normal="22,22,22,22" hover="44,22,22,22"/>
          <anchor name="Close" rect="-27,4,22,22" )" +
                       Looks() + R"( tip="关闭"/>
          <anchor name="Go" rect="100,4,40,22" )" +
                       Looks() + R"( tip="前往" cursor="Hand"/>
          <anchor name="Far" id="20" rect="150,4,40,22" )" +
                       Looks() + R"( tip="远"/>
          <anchor name="Off" rect="200,4,30,22" state="Disable" )" +
                       Looks() + R"(/>
        </anchors>
      </caption>)" + kFrameParts +
                       R"(
    </skin>
    <skin name="withmenu" class="ZBFrame">
      <image name="[atlas]"/>
      <menu name="[framemenu]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <caption><height value="30"/>
        <anchors><anchor name="System" rect="4,4,22,22" )" +
                       Looks() + R"(/></anchors>
      </caption>)" + kFrameParts +
                       R"(
    </skin>
    <skin name="closeonly" class="ZBFrame">
      <image name="[atlas]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <caption><height value="30"/>
        <anchors><anchor name="Close" rect="-27,4,22,22" )" +
                       Looks() + R"(/></anchors>
      </caption>)" + kFrameParts +
                       R"(
    </skin>
    <skin name="layered" class="ZBFrame">
      <image name="[atlas]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <transparency type="Integrated" value="200"/>
      <caption><height value="30"/></caption>)" +
                       kFrameParts +
                       R"(
    </skin>
    <skin name="partial" class="ZBFrame">
      <image name="[atlas]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <transparency type="Partial" value="128"/>
      <caption><height value="30"/></caption>)" +
                       kFrameParts +
                       R"(
    </skin>
    <skin name="picture" class="ZBFrame">
      <background type="Image"><image file="atlas.png" rect="0,0,80,44"/></background>
    </skin>
    <skin name="broken" class="ZBFrame">
      <background type="Color"><color value="[nothing]"/></background>
    </skin>)" + more);
}

// A skin folder holding the fixture skin and its atlas.
class FixtureSkin : public SkinFolder
{
public:
    explicit FixtureSkin(const std::string& more = "")
    {
        WritePicture("atlas.png", FixtureAtlas());
        ok = Load(FixtureSkinFile(more));
    }
    bool ok = false;
};

inline gfx::Color ScreenColor(gfx::Point screen)
{
    return gfx::ColorOfPixel(gui::Screen::PixelAt(screen));
}

// A screen point of a window, in window coordinates.
inline gfx::Point WindowPoint(gui::WindowHandle window, int x, int y)
{
    gfx::Rect r = gui::WindowRectOf(window);
    return {r.left + x, r.top + y};
}

} // namespace vel::test
