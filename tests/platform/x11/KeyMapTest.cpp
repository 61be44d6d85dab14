// X key symbols to virtual keys: letters by their capital, digits, function
// and editing keys, both modifier keys of a kind to one code, the keypad's
// navigation keys as the main ones, and no code for what has none.

#include "platform/x11/KeyMap.h"
#include "platform/gui/Messages.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace vel::gui;
using vel::x11::VirtualKeyOf;

TEST(KeyMap, SymbolsMapToTheWindowSystemsKeys)
{
    struct Case
    {
        unsigned long sym;
        uint32_t vk;
    } cases[] = {
        {XK_a, 'A'},
        {XK_z, 'Z'},
        {XK_A, 'A'},
        {XK_0, '0'},
        {XK_9, '9'},
        {XK_F1, kVkF1},
        {XK_F4, kVkF4},
        {XK_F10, kVkF10},
        {XK_BackSpace, kVkBack},
        {XK_Tab, kVkTab},
        {XK_ISO_Left_Tab, kVkTab}, // Shift+Tab
        {XK_Return, kVkReturn},
        {XK_KP_Enter, kVkReturn},
        {XK_Escape, kVkEscape},
        {XK_space, kVkSpace},
        {XK_Shift_L, kVkShift},
        {XK_Shift_R, kVkShift},
        {XK_Control_R, kVkControl},
        {XK_Alt_L, kVkMenu},
        {XK_Left, kVkLeft},
        {XK_KP_Left, kVkLeft},
        {XK_Home, kVkHome},
        {XK_KP_End, kVkEnd},
        {XK_Prior, kVkPrior},
        {XK_Next, kVkNext},
        {XK_Delete, kVkDelete},
        {XK_Insert, kVkInsert},
        {XK_KP_Add, kVkAdd},
        {XK_KP_0, 0x60},
        {XK_comma, 0xBC},
        {XK_agrave, 0}, // a letter with no key of its own
        {0x1004E2D, 0}, // a CJK character (comes as text, not as a key)
        {XK_VoidSymbol, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyOf(c.sym), c.vk) << std::hex << c.sym;
}
