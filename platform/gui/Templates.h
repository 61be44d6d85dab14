#pragma once
// Dialog templates and menus as data.
//
// Both are written as text beside the module's other resources and compiled
// at build time (vel_embed_resources with TYPE dialog or menu compiles a
// .dlg or .mnu text file) into a compact binary that the module carries as
// a resource of type "dialog" or "menu". At run time LoadDialogTemplate and
// LoadMenuResource find and read it; Dialog::SetTemplate builds a dialog
// from it.
//
// Dialog text, one statement per line, `#` starts a comment:
//
//   dialog                                # first statement
//   size 317 212                          # dialog units (or: rect X Y CX CY)
//   style popup caption sysmenu           # names or numbers, or-ed together
//   exstyle controlparent
//   font 9 "宋体"                         # points (optional weight, "italic")
//   caption "参数设置"
//   item button 1 "确定" 181 189 60 20 style ownerdraw tabstop
//   item static 1011 "" 7 7 303 178 style hidden
//
// An item is: class, id, text, x, y, cx, cy (dialog units), then optional
// `style ...` and `exstyle ...`. Items are child windows, visible unless
// `hidden` is given. A class is one of button, static, edit, combobox,
// listbox, treeview, trackbar, link, scrollbar, or a quoted class name that
// a factory was registered for (RegisterDialogControl). Style names are the
// window styles (popup, child, caption, sysmenu, thickframe, border,
// dlgframe, visible, disabled, clipchildren, clipsiblings, tabstop, group,
// vscroll, hscroll, minimizebox, maximizebox) and those of the item's class
// (button: pushbutton, defpushbutton, checkbox, autocheckbox, radiobutton,
// autoradiobutton, 3state, auto3state, groupbox, ownerdraw, left, right,
// center, notify; static: left, center, right, ownerdraw, bitmap, noprefix,
// notify, centerimage, endellipsis, pathellipsis; edit: left, center, right,
// password, autohscroll, nohidesel, readonly, number; combobox: dropdown,
// dropdownlist, ownerdrawfixed, sort, hasstrings; listbox: notify, sort,
// multiplesel, ownerdrawfixed, hasstrings, nointegralheight, extendedsel;
// treeview: hasbuttons, haslines, linesatroot, showselalways, trackselect,
// singleexpand, fullrowselect; trackbar: horz, autoticks, vert, noticks,
// fixedlength). Extended styles: dlgmodalframe, topmost, transparent,
// toolwindow, windowedge, clientedge, controlparent, staticedge, appwindow,
// layered, noactivate. Strings take backslash escapes (\\ \" \r \n \t).
//
// Menu text:
//
//   menu
//   popup "编辑"
//     item 101 "复制(&C)\tCtrl+C"
//     separator
//     popup "排序"
//       item 110 "按名称" checked
//     end
//     item 102 "删除" grayed
//   end
//
// Item flags: grayed, disabled, checked, default, ownerdraw. Menus nest at
// most 8 deep.
//
// The binary form (little-endian; a string is a 16-bit count of UTF-16
// units followed by the units):
//   dialog: "VDLG", u16 version 1, u32 style, u32 exstyle, i16 x y cx cy,
//           u16 point size, u16 weight, u8 italic, string face,
//           string caption, u16 item count, then per item u32 style,
//           u32 exstyle, i16 x y cx cy, i32 id, string class, string text.
//   menu:   "VMNU", u16 version 1, then a list: u16 count, per item u32
//           flags, u32 id, string text, and for a popup its own list.
// The reader checks every length against the bytes left and refuses
// anything malformed (a resource may come from a module built elsewhere).

#include "Menu.h"
#include "Window.h"

#include "platform/res/Resources.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel::gui {

struct DialogItemTemplate
{
    std::u16string className;
    int id = 0;
    std::u16string text;
    Rect units; // dialog units, relative to the client area
    uint32_t style = kWsChild | kWsVisible;
    uint32_t exStyle = 0;
    friend bool operator==(const DialogItemTemplate&, const DialogItemTemplate&) = default;
};

struct DialogTemplate
{
    uint32_t style = kWsPopup | kWsCaption | kWsSysMenu;
    uint32_t exStyle = 0;
    Rect units;        // the client area in dialog units (x, y from the owner's client origin)
    int pointSize = 9; // 0: the system's dialog font
    int weight = 400;
    bool italic = false;
    std::u16string face = u"宋体";
    std::u16string caption;
    std::vector<DialogItemTemplate> items;
    friend bool operator==(const DialogTemplate&, const DialogTemplate&) = default;
};

// Text to binary (what the build step runs). On error: empty, and `error`
// says "line N: what".
std::string CompileDialogText(std::string_view text, std::string* error = nullptr);
std::string CompileMenuText(std::string_view text, std::string* error = nullptr);
// The binary form of a template built in memory.
std::string EncodeDialogTemplate(const DialogTemplate& dialog);

// Binary to data; nothing for malformed bytes.
std::optional<DialogTemplate> DecodeDialogTemplate(std::span<const unsigned char> bytes);
std::optional<Menu> DecodeMenu(std::span<const unsigned char> bytes);

// From a module's resources (null module: the main program).
std::optional<DialogTemplate> LoadDialogTemplate(res::Module module, uint32_t id);
std::optional<Menu> LoadMenuResource(res::Module module, uint32_t id);

// Makes the window object for a template item of a class (by class name,
// ignoring case). The built-in controls are registered; a module registers
// its own classes (a later registration of a name replaces the earlier).
using ControlFactory = std::function<std::unique_ptr<Window>()>;
void RegisterDialogControl(std::u16string_view className, ControlFactory factory);
std::unique_ptr<Window> MakeDialogControl(std::u16string_view className);

// The character height in pixels of a font of `points` on the screen (96
// pixels per inch).
int PointsToPixels(int points);

} // namespace vel::gui
