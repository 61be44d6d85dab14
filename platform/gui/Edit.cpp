/*
 * Implements a single-line text edit control. m_value holds the text and m_xs the x offset of
 * every caret position; StoreText stores new text and calls Relayout, which rebuilds m_xs. m_caret
 * and m_anchor index m_value, and m_scroll shifts the view for left-aligned auto-scrolling fields.
 * Typing, deletion, paste and cut all go through Insert, which filters digits, enforces the limit
 * and the fit rule, saves a one-level undo snapshot, and sends the update and change
 * notifications. Painting takes an EditState snapshot from State, then the Paint helpers draw the
 * background, text, selection and caret off screen.
 */
#include "Edit.h"

#include "Clipboard.h"
#include "Cursor.h"
#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"

#include <algorithm>

namespace vel::gui {

namespace {

// Inset from the client rectangle's left and right edges.
constexpr int kMargin = 2;

// Word boundaries are space, tab, backslash, slash, period and comma; every other character counts
// as part of a word.
bool IsWordChar(char16_t c)
{
    return !(c == u' ' || c == u'\t' || c == u'\\' || c == u'/' || c == u'.' || c == u',');
}
// The second half of a UTF-16 surrogate pair; caret moves and deletions step over it together with
// its first half.
bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

Edit::Edit()
{
    SetClassStyle(kCsDblClks);
    SetClassCursor(Cursor::System(SystemCursor::kIBeam));
    m_cueColor = GetSysColor(SysColor::kGrayText);
    // One entry up front keeps m_xs[0] and m_xs.back() valid before the first Relayout.
    m_xs = {0};
}

LResult Edit::WindowProc(uint32_t message, WParam wp, LParam lp)
{
    switch (message) {
    case kWmSetText: {
        // lp points to a NUL-terminated UTF-16 string; null clears the text. The text is cut to
        // the limit before it is stored.
        std::u16string t = lp ? std::u16string(reinterpret_cast<const char16_t*>(lp)) : std::u16string();
        if (int(t.size()) > m_limit)
            t.resize(size_t(m_limit));
        StoreText(t);
        // The whole text changed, so the caret and scroll go back to the start and the undo
        // snapshot is dropped.
        m_caret = m_anchor = 0;
        m_scroll = 0;
        m_canUndo = false;
        Invalidate();
        Changed();
        return 1;
    }
    case kWmEmSetSel:
        // wp is the start and lp the end; SetSel treats a negative start and an out-of-range end
        // specially.
        SetSel(int(intptr_t(wp)), int(lp));
        return 0;
    case kWmEmGetSel: {
        int s, e;
        GetSel(s, e);
        // The smaller index goes in the low part, regardless of which end the caret is at.
        return MakeLParam(s, e);
    }
    case kWmCopy:
        Copy();
        return 0;
    case kWmCut:
        Cut();
        return 0;
    case kWmPaste:
        Paste();
        return 0;
    case kWmClear:
        Clear();
        return 0;
    default:
        return Control::WindowProc(message, wp, lp);
    }
}

int Edit::OnCreate(const CreateStruct& cs)
{
    std::u16string t(cs.text);
    if (int(t.size()) > m_limit)
        t.resize(size_t(m_limit));
    StoreText(t);
    return Control::OnCreate(cs);
}

void Edit::StoreText(const std::u16string& text)
{
    m_value = text;
    // Passes the text to the default handling as well, so the window's own text stays in step with
    // m_value.
    DefaultProc(kWmSetText, 0, LParam(m_value.c_str()));
    Relayout();
}

void Edit::Changed()
{
    // Update is sent first, then change.
    NotifyCommand(kEnUpdate);
    NotifyCommand(kEnChange);
}

std::u16string Edit::Display() const
{
    // The mask string has the same length as m_value, so widths and indices line up with the real
    // text.
    if (Style() & kEsPassword)
        return std::u16string(m_value.size(), m_password);
    return m_value;
}

void Edit::Relayout()
{
    std::u16string d = Display();
    const gfx::Font& font = *Font();
    // m_xs gets size+1 entries: m_xs[i] is the width of the first i displayed characters.
    m_xs.assign(d.size() + 1, 0);
    // Up to 256 characters, each prefix is measured whole; longer texts add up widths kept per
    // character in m_charWidths, each measured once.
    if (d.size() <= 256) {
        // Exact: each prefix as the text engine lays it out.
        for (size_t i = 1; i <= d.size(); ++i)
            m_xs[i] = gfx::Canvas::MeasureText(std::u16string_view(d).substr(0, i), font,
                                               gfx::kTextSingleLine | gfx::kTextNoPrefix)
                          .cx;
    } else {
        // Long texts: character widths added up, each measured once.
        for (size_t i = 0; i < d.size(); ++i) {
            auto it = m_charWidths.find(d[i]);
            if (it == m_charWidths.end())
                it = m_charWidths
                         .emplace(d[i], gfx::Canvas::MeasureText(std::u16string_view(d).substr(i, 1), font,
                                                                 gfx::kTextSingleLine | gfx::kTextNoPrefix)
                                            .cx)
                         .first;
            m_xs[i + 1] = m_xs[i] + it->second;
        }
    }
    // Keeps the caret and anchor inside shorter text.
    m_caret = std::min(m_caret, int(m_value.size()));
    m_anchor = std::min(m_anchor, int(m_value.size()));
}

Rect Edit::TextRect() const
{
    Rect r = ClientRect();
    // The right edge is never left of the left edge, so Width is never negative.
    return {r.left + kMargin, r.top, std::max(r.left + kMargin, r.right - kMargin), r.bottom};
}

int Edit::BaseX() const
{
    Rect tr = TextRect();
    int w = m_xs.back();
    // The alignment bits take effect only when the text is narrower than the text rectangle. With
    // width 100, text 40 and center alignment, the text starts at left+30; wider text always
    // starts at left minus m_scroll.
    uint32_t align = Style() & 0x3;
    if (w < tr.Width() && align == kEsCenter)
        return tr.left + (tr.Width() - w) / 2;
    if (w < tr.Width() && align == kEsRight)
        return tr.right - w;
    return tr.left - m_scroll;
}

int Edit::PosFromChar(int index) const
{
    index = std::clamp(index, 0, int(m_xs.size()) - 1);
    return BaseX() + m_xs[size_t(index)];
}

int Edit::CharFromPos(int x) const
{
    // Returns the last boundary whose midpoint with its left neighbour is at or left of the point;
    // with m_xs {0,10,20} and rel 14, midpoint 5 passes and 15 does not, so the result is 1.
    int rel = x - BaseX();
    int best = 0;
    for (size_t i = 1; i < m_xs.size(); ++i) {
        if (IsLowSurrogate(m_value[i - 1]) && i < m_xs.size())
            continue;
        int mid = (m_xs[i - 1] + m_xs[i]) / 2;
        if (rel >= mid)
            best = int(i);
    }
    return best;
}

void Edit::EnsureCaretVisible()
{
    // Scrolling applies only to auto-scrolling, left-aligned fields; the others stay at zero.
    if (!(Style() & kEsAutoHScroll) || (Style() & 0x3) != kEsLeft) {
        m_scroll = 0;
        return;
    }
    Rect tr = TextRect();
    int w = std::max(1, tr.Width());
    int x = m_xs[size_t(m_caret)];
    int old = m_scroll;
    // A caret past the right edge scrolls it to about three quarters across, and a caret left of
    // the view to a quarter in. With w=100, x=250 and scroll 0, scroll becomes 176; if the text is
    // 260 wide, the clamp then limits it to 161.
    if (x - m_scroll >= w)
        m_scroll = x - w + w / 4 + 1;
    else if (x < m_scroll)
        m_scroll = std::max(0, x - w / 4);
    m_scroll = std::clamp(m_scroll, 0, std::max(0, m_xs.back() - w + 1));
    // A final guard that keeps the caret inside the view after the clamp.
    if (x - m_scroll >= w)
        m_scroll = x - w + 1;
    if (m_scroll != old)
        Invalidate();
}

void Edit::SetSel(int start, int end, bool noScroll)
{
    int n = int(m_value.size());
    // A negative start collapses the selection onto the caret. An end below zero or past the text
    // means the end, so (0,-1) selects everything.
    if (start < 0) {
        m_anchor = m_caret;
    } else {
        if (end < 0 || end > n)
            end = n;
        start = std::min(start, n);
        m_anchor = start;
        m_caret = end;
    }
    if (!noScroll)
        EnsureCaretVisible();
    Invalidate();
}

void Edit::GetSel(int& start, int& end) const
{
    start = std::min(m_anchor, m_caret);
    end = std::max(m_anchor, m_caret);
}

std::u16string Edit::SelectedText() const
{
    int s, e;
    GetSel(s, e);
    return m_value.substr(size_t(s), size_t(e - s));
}

void Edit::MoveCaret(int pos, bool extend)
{
    pos = std::clamp(pos, 0, int(m_value.size()));
    m_caret = pos;
    if (!extend)
        m_anchor = pos;
    EnsureCaretVisible();
    Invalidate();
}

bool Edit::Insert(std::u16string_view text)
{
    int s, e;
    GetSel(s, e);
    std::u16string t(text);
    // The number style strips non-digits before the limit is applied.
    if (Style() & kEsNumber)
        t.erase(std::remove_if(t.begin(), t.end(), [](char16_t c) { return c < u'0' || c > u'9'; }), t.end());
    // Room is the limit minus what stays after the selection is removed: limit 10, length 8 and 3
    // selected leave room for 5.
    size_t room = size_t(std::max(0, m_limit - (int(m_value.size()) - (e - s))));
    bool cut = t.size() > room;
    if (cut) {
        t.resize(room);
        NotifyCommand(kEnMaxText);
    }
    // Nothing to insert and nothing selected: no change, no undo snapshot, no notification.
    if (t.empty() && s == e)
        return false;
    std::u16string next = m_value.substr(0, size_t(s)) + t + m_value.substr(size_t(e));
    // Only edits that make the text longer are refused for not fitting; shorter results always go
    // through.
    if (!(Style() & kEsAutoHScroll)) {
        // Without scrolling, what would not fit is refused.
        int w =
            gfx::Canvas::MeasureText((Style() & kEsPassword) ? std::u16string(next.size(), m_password) : next,
                                     *Font(), gfx::kTextSingleLine | gfx::kTextNoPrefix)
                .cx;
        if (w > TextRect().Width() && next.size() > m_value.size())
            return false;
    }
    // One level of undo: the text and caret before this change.
    m_undoText = m_value;
    m_undoCaret = m_caret;
    m_canUndo = true;
    StoreText(next);
    // The caret lands after the inserted text, with the selection collapsed.
    m_caret = m_anchor = s + int(t.size());
    EnsureCaretVisible();
    Invalidate();
    Changed();
    return true;
}

void Edit::ReplaceSel(std::u16string_view text, bool canUndo)
{
    // Insert's result is ignored; canUndo=false clears undo even when the insert was refused.
    Insert(text);
    if (!canUndo)
        m_canUndo = false;
}

void Edit::SetCueBanner(std::u16string_view text, bool showWhenFocused)
{
    m_cue = std::u16string(text);
    m_cueWhenFocused = showWhenFocused;
    Invalidate();
}

void Edit::SetReadOnly(bool readOnly)
{
    // Removes or adds the read-only style, whichever was asked.
    ModifyStyle(readOnly ? 0 : kEsReadOnly, readOnly ? kEsReadOnly : 0);
    Invalidate();
}

void Edit::SetLimitText(int limit)
{
    m_limit = limit <= 0 ? 0x7FFFFFFE : limit;
}

void Edit::SetPasswordChar(char16_t c)
{
    // A zero character removes the password style and leaves '*' as the mask for later use.
    m_password = c ? c : u'*';
    ModifyStyle(c ? 0 : kEsPassword, c ? kEsPassword : 0);
    // The displayed characters, and so their widths, change with the mask.
    Relayout();
    Invalidate();
}

bool Edit::Undo()
{
    if (!m_canUndo || IsReadOnly())
        return false;
    // Current text and undo text swap places, so a second Undo restores what the first one
    // removed.
    std::u16string redo = m_value;
    int redoCaret = m_caret;
    StoreText(m_undoText);
    m_caret = m_anchor = std::min(m_undoCaret, int(m_value.size()));
    m_undoText = redo;
    m_undoCaret = redoCaret;
    EnsureCaretVisible();
    Invalidate();
    Changed();
    return true;
}

void Edit::Copy()
{
    if (Style() & kEsPassword)
        return; // passwords do not leave the field
    std::u16string sel = SelectedText();
    if (!sel.empty())
        Clipboard::SetText(sel, Handle());
}

void Edit::Cut()
{
    if (IsReadOnly())
        return;
    // For password fields Copy does nothing, but the selection is still deleted.
    Copy();
    Clear();
}

void Edit::Paste()
{
    if (IsReadOnly())
        return;
    if (auto t = Clipboard::GetText(Handle())) {
        std::u16string line = *t;
        // Either CR or LF ends the first line.
        size_t br = line.find_first_of(u"\r\n");
        if (br != std::u16string::npos)
            line.resize(br); // a single line takes the first line
        Insert(line);
    }
}

void Edit::Clear()
{
    if (IsReadOnly())
        return;
    int s, e;
    GetSel(s, e);
    // With no selection Clear does nothing.
    if (s != e)
        Insert(u"");
}

int Edit::WordLeft(int pos) const
{
    // Skips separators, then word characters, landing at a word's start: in "ab cd" from 5 it
    // stops at 3.
    while (pos > 0 && !IsWordChar(m_value[size_t(pos - 1)]))
        --pos;
    while (pos > 0 && IsWordChar(m_value[size_t(pos - 1)]))
        --pos;
    return pos;
}

int Edit::WordRight(int pos) const
{
    int n = int(m_value.size());
    // Runs to the end of the current word, then past separators to the start of the next.
    while (pos < n && IsWordChar(m_value[size_t(pos)]))
        ++pos;
    while (pos < n && !IsWordChar(m_value[size_t(pos)]))
        ++pos;
    return pos;
}

void Edit::OnSize(int, int, int)
{
    EnsureCaretVisible();
}

void Edit::OnSetFocus(Window*)
{
    Invalidate();
    NotifyCommand(kEnSetFocus);
}

void Edit::OnKillFocus(Window*)
{
    Invalidate();
    NotifyCommand(kEnKillFocus);
}

void Edit::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    const bool shift = IsKeyDown(kVkShift), ctrl = IsKeyDown(kVkControl);
    const int n = int(m_value.size());
    switch (vk) {
    case kVkLeft: {
        int s, e;
        GetSel(s, e);
        // A plain arrow with a selection collapses it to that side instead of moving.
        if (!shift && s != e && !ctrl) {
            MoveCaret(s, false);
            break;
        }
        int p = ctrl ? WordLeft(m_caret) : m_caret - 1;
        // Keeps the caret from landing between the two halves of a surrogate pair.
        if (p > 0 && IsLowSurrogate(m_value[size_t(p)]))
            --p;
        MoveCaret(p, shift);
        break;
    }
    case kVkRight: {
        int s, e;
        GetSel(s, e);
        if (!shift && s != e && !ctrl) {
            MoveCaret(e, false);
            break;
        }
        int p = ctrl ? WordRight(m_caret) : m_caret + 1;
        if (p < n && IsLowSurrogate(m_value[size_t(p)]))
            ++p;
        MoveCaret(p, shift);
        break;
    }
    case kVkHome:
        MoveCaret(0, shift);
        break;
    case kVkEnd:
        MoveCaret(n, shift);
        break;
    case kVkDelete:
        if (IsReadOnly())
            break;
        // Shift+Delete cuts instead of deleting.
        if (shift) {
            Cut();
            break;
        }
        // With no selection, the next character (a whole pair if needed) is selected so Insert("")
        // deletes it.
        if (m_anchor == m_caret) {
            if (m_caret >= n)
                break;
            int end = m_caret + 1;
            if (end < n && IsLowSurrogate(m_value[size_t(end)]))
                ++end;
            m_anchor = end;
        }
        Insert(u"");
        break;
    case kVkInsert:
        // Ctrl copies, Shift pastes; Insert alone does nothing.
        if (ctrl)
            Copy();
        else if (shift)
            Paste();
        break;
    default:
        break;
    }
}

void Edit::OnChar(char16_t ch, uint32_t, uint32_t)
{
    switch (ch) {
    // Control characters that map to an action here run it and go no further.
    case 0x01:
        SelectAll();
        return;
    case 0x03:
        Copy();
        return;
    case 0x16:
        Paste();
        return;
    case 0x18:
        Cut();
        return;
    case 0x1A:
        Undo();
        return;
    case 0x08:
        if (IsReadOnly())
            return;
        // Backspace with no selection selects the previous character (a whole pair if needed) so
        // Insert("") removes it.
        if (m_anchor == m_caret) {
            if (m_caret == 0)
                return;
            int start = m_caret - 1;
            if (start > 0 && IsLowSurrogate(m_value[size_t(start)]))
                --start;
            m_anchor = start;
        }
        Insert(u"");
        return;
    default:
        break;
    }
    // All other control characters and DEL are ignored.
    if (ch < 0x20 || ch == 0x7F || IsReadOnly())
        return;
    char16_t one[2] = {ch, 0};
    Insert(std::u16string_view(one, 1));
}

void Edit::OnLButtonDown(uint32_t keys, Point pt)
{
    SetFocus();
    // Shift-click extends the selection from the anchor.
    MoveCaret(CharFromPos(pt.x), (keys & kMkShift) != 0);
    // Capture lets a drag select past the window's edges; OnLButtonUp releases it.
    SetCapture();
    m_dragging = true;
}

void Edit::OnLButtonDblClk(uint32_t, Point pt)
{
    int at = CharFromPos(pt.x);
    int s = at, e = at;
    int n = int(m_value.size());
    // Double-click grows the selection over word characters both ways; on a separator the
    // selection is empty.
    while (s > 0 && IsWordChar(m_value[size_t(s - 1)]))
        --s;
    while (e < n && IsWordChar(m_value[size_t(e)]))
        ++e;
    SetSel(s, e);
}

void Edit::OnLButtonUp(uint32_t, Point)
{
    m_dragging = false;
    if (HasCapture())
        ReleaseCapture();
}

void Edit::OnMouseMove(uint32_t keys, Point pt)
{
    // Extends only while a drag from this window is under way and the button is still held.
    if (m_dragging && (keys & kMkLButton))
        MoveCaret(CharFromPos(pt.x), true);
}

bool Edit::OnSetCursor(Window* window, int hit, uint32_t message)
{
    if (hit == kHtClient) {
        SetCursor(Cursor::System(SystemCursor::kIBeam));
        return true;
    }
    return Control::OnSetCursor(window, hit, message);
}

uint32_t Edit::OnGetDlgCode()
{
    // Asks the dialog to pass characters and arrow keys on to the edit.
    return kDlgcWantChars | kDlgcHasSetSel | kDlgcWantArrows;
}

EditState Edit::State() const
{
    EditState s;
    s.client = ClientRect();
    s.textRect = TextRect();
    s.enabled = IsEnabled();
    s.readOnly = IsReadOnly();
    s.focused = HasFocus();
    s.font = Font();
    s.cueColor = m_cueColor;
    const int lineH = s.font->Metrics().height;
    // The single line is centered vertically in the client area.
    const int y = (s.client.Height() - lineH) / 2;
    const int bx = BaseX();
    if (m_value.empty()) {
        // The cue shows only on empty text, and while focused only if that was asked for.
        if (!m_cue.empty() && (!s.focused || m_cueWhenFocused))
            s.cue = m_cue;
    } else {
        s.text = Display();
        int start, end;
        GetSel(start, end);
        // The selection is drawn while focused, or always with the no-hide-selection style.
        if (start != end && (s.focused || (Style() & kEsNoHideSel)))
            s.selection = {bx + m_xs[size_t(start)], y, bx + m_xs[size_t(end)], y + lineH};
    }
    // The line rectangle runs 100 past the text's end and the cue rectangle 1000 past the right
    // edge; painting clips both to the text rectangle.
    s.line = {bx, y, bx + m_xs.back() + 100, y + lineH};
    s.cueRect = {s.textRect.left, y, s.textRect.right + 1000, y + lineH};
    if (s.focused) {
        int x = PosFromChar(m_caret);
        s.caret = {x, y, x + 1, y + lineH};
    }
    return s;
}

void Edit::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    EditState s = State();
    // Painted off screen; everything after the background is clipped to the text rectangle, so the
    // margins stay as the background left them.
    PaintOffscreen(c, s.client, [&](gfx::Canvas& target) {
        s.colors = PaintEditBackground(target, s);
        target.Save();
        target.ClipRect(s.textRect);
        PaintEditText(target, s);
        if (!s.selection.IsEmpty())
            PaintEditSelection(target, s);
        if (!s.caret.IsEmpty())
            PaintCaret(target, s);
        target.Restore();
    });
}

namespace {
constexpr uint32_t kEditTextFlags = gfx::kTextSingleLine | gfx::kTextNoPrefix | gfx::kTextNoClip;

gfx::Color EditTextColor(const EditState& s)
{
    return s.enabled ? s.colors.textColor : GetSysColor(SysColor::kGrayText);
}
} // namespace

ControlColors Edit::PaintEditBackground(gfx::Canvas& c, const EditState& s)
{
    // Read-only or disabled fields ask for static colors over a button-face background.
    const bool asStatic = s.readOnly || !s.enabled;
    return PaintBackground(c, s.client, asStatic ? kWmCtlColorStatic : kWmCtlColorEdit,
                           GetSysColor(SysColor::kWindowText),
                           asStatic ? GetSysColor(SysColor::kBtnFace) : GetSysColor(SysColor::kWindow));
}

void Edit::PaintEditText(gfx::Canvas& c, const EditState& s)
{
    if (!s.cue.empty())
        c.DrawText(s.cue, s.cueRect, *s.font, s.cueColor, kEditTextFlags);
    else if (!s.text.empty())
        c.DrawText(s.text, s.line, *s.font, EditTextColor(s), kEditTextFlags);
}

void Edit::PaintEditSelection(gfx::Canvas& c, const EditState& s)
{
    c.Save();
    // The highlight is filled, then the whole line is drawn again clipped to it, so only the
    // selected part takes the highlight text color.
    c.ClipRect(s.selection);
    c.FillRect(s.selection, s.focused ? GetSysColor(SysColor::kHighlight) : GetSysColor(SysColor::kBtnFace));
    c.DrawText(s.text, s.line, *s.font, s.focused ? GetSysColor(SysColor::kHighlightText) : EditTextColor(s),
               kEditTextFlags);
    c.Restore();
}

void Edit::PaintCaret(gfx::Canvas& c, const EditState& s)
{
    // The caret is a one-pixel-wide bar the height of a line.
    c.FillRect(s.caret, GetSysColor(SysColor::kWindowText));
}

} // namespace vel::gui
