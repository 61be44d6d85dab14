#pragma once
// Anchors: the buttons of a skinned caption or toolbar. Each has an id (1-6
// the system buttons, 7 upward the custom ones), a style, state bits, a
// rectangle in the window (a negative x counts from the right edge, a
// negative y from the bottom), a hot spot that reacts to the pointer, one
// picture per look, a text, a tooltip and a cursor.
//
// ZBAnchorSet is what frames and toolbars share: the anchors of one Anchors
// element with their text settings, the lookups and hit tests by id range,
// and DrawAnchors. The window that owns the set keeps the pointer state
// (pressed, hovered, drawn pressed) and hands it to the drawing.

#include "ZBSkinLoader.h"
#include "ZBSkinTypes.h"
#include "platform/gfx/Canvas.h"

#include <map>
#include <string>

namespace vel {

class ZBXMLElement;

// Anchor ids of the system buttons; custom anchors count from 7.
enum : int
{
    kZBAnchorSystem = 1,
    kZBAnchorMinimize = 2,
    kZBAnchorMaximize = 3,
    kZBAnchorRestore = 4,
    kZBAnchorHelp = 5,
    kZBAnchorClose = 6,
    kZBAnchorFirstCustom = 7,
};

// Anchor styles.
enum : int
{
    kZBAnchorButton = 0,
    kZBAnchorPushDown = 1,
    kZBAnchorTabButton = 2,
    kZBAnchorLabel = 3,
    kZBAnchorSeparator = 4,
};

// Anchor state bits.
enum : uint32_t
{
    kZBAnchorVisible = 0x1,
    kZBAnchorEnabled = 0x2,
    kZBAnchorPushed = 0x4,
};

// Anchor cursors.
enum : int
{
    kZBCursorNone = 0,
    kZBCursorArrow = 1,
    kZBCursorHand = 2,
    kZBCursorHelp = 3,
};

// Text alignment of titles and anchor texts (0: not given).
enum : int
{
    kZBAlignLeft = 1,
    kZBAlignCenter = 2,
    kZBAlignRight = 4,
};

struct _ZB_ANCHOR
{
    std::u16string name; // at most 79 characters
    int id = 0;
    int style = kZBAnchorButton;
    uint32_t state = kZBAnchorVisible | kZBAnchorEnabled;
    gfx::Rect rect;                         // in the window; negative x / y count from the right / bottom
    gfx::Rect hotspot;                      // likewise
    gfx::Rect normal, hover, down, disable; // pictures in the skin image
    // No disabled picture of its own: a disabled anchor shows its normal
    // picture faded, so that it never looks as if it could be pressed.
    bool fadeWhenDisabled = false;
    std::u16string text, tip; // at most 79 characters each
    int cursor = kZBCursorNone;

    bool Visible() const { return (state & kZBAnchorVisible) != 0; }
    bool Enabled() const { return (state & kZBAnchorEnabled) != 0; }
    bool Pushed() const { return (state & kZBAnchorPushed) != 0; }
};

// A rectangle given with the negative-position rule, placed in a window of
// size w x h.
gfx::Rect ZBResolveRect(const gfx::Rect& r, int w, int h);

// The title look frames and toolbars share (anchor texts fall back to it).
struct ZBTitleLook
{
    int align = kZBAlignLeft;
    const gfx::Font* font = nullptr; // null: the window's font
    gfx::Color color = gfx::Rgb(0, 0, 0);
};

// The pointer state a window keeps for its anchors.
struct ZBPointerState
{
    int pressed = 0;      // the anchor the button went down on
    int hover = 0;        // the anchor under the pointer
    int drawnPressed = 0; // the anchor drawn pressed (the pressed one while the pointer is on it)
};

class ZBAnchorSet
{
public:
    ZBAnchorSet() { Reset(); }
    ~ZBAnchorSet() { Reset(); }
    ZBAnchorSet(const ZBAnchorSet&) = delete;
    ZBAnchorSet& operator=(const ZBAnchorSet&) = delete;

    // Reads an Anchors element: its text attributes and its Anchor
    // children. False (the skin fails) for an anchor without Name, Rect or
    // Normal, a value that does not parse or names nothing, or two anchors
    // with one id.
    bool Parse(const ZBSkinLoader& loader, const ZBXMLElement& anchors);
    void Reset();

    const std::map<int, _ZB_ANCHOR>& Anchors() const { return m_anchors; }
    int Count() const { return int(m_anchors.size()); }
    // The highest id drawn, hit-tested and tipped: 7 + the number of anchors.
    int LastId() const { return kZBAnchorFirstCustom + Count(); }
    _ZB_ANCHOR* Find(int id);
    const _ZB_ANCHOR* Find(int id) const;
    bool Has(int id) const { return Find(id) != nullptr; }

    // The custom anchor (ids 7 to LastId, plain, push-down or tab-button,
    // visible and enabled) whose hot spot (or rectangle) holds the window
    // point; 0 when none.
    int CustomAt(gfx::Point p, int w, int h, bool useHotspot) const;
    // The union of the visible anchors with ids from `fromId` up, resolved.
    gfx::Rect VisibleUnion(int fromId, int w, int h) const;

    // Draws anchors 1 to LastId that are present and visible (in a
    // maximised window without Maximize, otherwise without Restore, when
    // `frameRules`), each in its look, with its text.
    // A disabled anchor without a picture of its own is washed over with
    // `disabledWash` (what lies behind it).
    void Draw(gfx::Canvas& canvas, const _ZB_IMAGEEX* image, int w, int h, bool zoomed, bool frameRules,
              const ZBPointerState& pointer, const ZBTitleLook& title, const gfx::Font& fallbackFont,
              gfx::Color disabledWash = gfx::Rgb(255, 255, 255)) const;

    int TextAlign() const { return m_textAlign; }
    gfx::Color TextNormal() const { return m_textNormal; }
    gfx::Color TextHover() const { return m_textHover; }
    gfx::Color TextDisable() const { return m_textDisable; }

private:
    std::map<int, _ZB_ANCHOR> m_anchors;
    int m_textAlign = 0;
    gfx::Color m_textNormal = gfx::kNoColor;
    gfx::Color m_textHover = gfx::kNoColor;
    gfx::Color m_textDisable;
    const gfx::Font* m_fontDefault = nullptr; // the loader's
    const gfx::Font* m_fontHover = nullptr;   // the loader's
};

// Draw flags of an alignment value.
uint32_t ZBAlignFlags(int align);

} // namespace vel
