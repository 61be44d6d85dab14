/*
 * Translates an X key symbol into the window system's virtual-key number, first by ranges
 * (letters, digits, function keys, keypad digits) and then by a switch over single symbols. The
 * left and right variants of a modifier give the same code, and so do a keypad navigation key and
 * its main-block twin. Any symbol not listed gives 0.
 */
#include "KeyMap.h"

#include "platform/gui/Messages.h"

#include <X11/keysym.h>

namespace vel::x11 {

uint32_t VirtualKeyOf(unsigned long sym)
{
    using namespace vel::gui;
    // Lowercase and uppercase letters give the same code, the uppercase ASCII letter: XK_c gives
    // 'A' + 2, that is 'C' (0x43).
    if (sym >= XK_a && sym <= XK_z)
        return uint32_t('A' + (sym - XK_a));
    // The symbols for uppercase letters and for digits already have their ASCII values, so they
    // pass through unchanged.
    if (sym >= XK_A && sym <= XK_Z)
        return uint32_t(sym);
    if (sym >= XK_0 && sym <= XK_9)
        return uint32_t(sym);
    if (sym >= XK_F1 && sym <= XK_F24)
        return kVkF1 + uint32_t(sym - XK_F1);
    // Keypad digits are counted from 0x60, so XK_KP_7 gives 0x67.
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return 0x60 + uint32_t(sym - XK_KP_0);
    switch (sym) {
    case XK_BackSpace:
        return kVkBack;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return kVkTab;
    case XK_Return:
    case XK_KP_Enter:
        return kVkReturn;
    case XK_Shift_L:
    case XK_Shift_R:
        return kVkShift;
    case XK_Control_L:
    case XK_Control_R:
        return kVkControl;
    case XK_Alt_L:
    case XK_Alt_R:
    // The Meta keys give the same code as Alt.
    case XK_Meta_L:
    case XK_Meta_R:
        return kVkMenu;
    case XK_Pause:
        return 0x13;
    case XK_Caps_Lock:
        return 0x14;
    case XK_Escape:
        return kVkEscape;
    case XK_space:
        return kVkSpace;
    case XK_Prior:
    case XK_KP_Prior:
        return kVkPrior;
    case XK_Next:
    case XK_KP_Next:
        return kVkNext;
    case XK_End:
    case XK_KP_End:
        return kVkEnd;
    case XK_Home:
    case XK_KP_Home:
        return kVkHome;
    case XK_Left:
    case XK_KP_Left:
        return kVkLeft;
    case XK_Up:
    case XK_KP_Up:
        return kVkUp;
    case XK_Right:
    case XK_KP_Right:
        return kVkRight;
    case XK_Down:
    case XK_KP_Down:
        return kVkDown;
    case XK_Insert:
    case XK_KP_Insert:
        return kVkInsert;
    case XK_Delete:
    case XK_KP_Delete:
        return kVkDelete;
    case XK_KP_Multiply:
        return kVkMultiply;
    case XK_KP_Add:
        return kVkAdd;
    case XK_KP_Subtract:
        return kVkSubtract;
    case XK_Super_L:
        return 0x5B;
    case XK_Super_R:
        return 0x5C;
    case XK_Menu:
        return 0x5D;
    // Punctuation keys of a US layout, by the codes the platform gives them.
    case XK_semicolon:
        return 0xBA;
    case XK_equal:
        return 0xBB;
    case XK_comma:
        return 0xBC;
    case XK_minus:
        return 0xBD;
    case XK_period:
        return 0xBE;
    case XK_slash:
        return 0xBF;
    case XK_grave:
        return 0xC0;
    case XK_bracketleft:
        return 0xDB;
    case XK_backslash:
        return 0xDC;
    case XK_bracketright:
        return 0xDD;
    case XK_apostrophe:
        return 0xDE;
    default:
        return 0;
    }
}

} // namespace vel::x11
