// Dialog templates and menus: the text compiler, the binary reader and
// writer, and the factory of template controls.

#include "Templates.h"

#include "Button.h"
#include "ComboBox.h"
#include "Edit.h"
#include "LinkCtrl.h"
#include "ListBox.h"
#include "ScrollBarCtrl.h"
#include "Static.h"
#include "TrackBar.h"
#include "TreeCtrl.h"

#include "platform/base/Strings.h"

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>

namespace vel::gui {

namespace {

// --- Names --------------------------------------------------------------------------

struct Named
{
    // Compared exactly with word tokens, which Tokenise lower-cases, so every name in these tables
    // is written in lower case.
    const char* name;
    uint32_t value;
};

// Tried after a control class's own table, and used alone for dialog style lines.
constexpr Named kWindowStyles[] = {
    {"popup", kWsPopup},
    {"child", kWsChild},
    {"caption", kWsCaption},
    {"sysmenu", kWsSysMenu},
    {"thickframe", kWsThickFrame},
    {"border", kWsBorder},
    {"dlgframe", kWsDlgFrame},
    {"visible", kWsVisible},
    {"disabled", kWsDisabled},
    {"clipchildren", kWsClipChildren},
    {"clipsiblings", kWsClipSiblings},
    {"tabstop", kWsTabStop},
    {"group", kWsGroup},
    {"vscroll", kWsVScroll},
    {"hscroll", kWsHScroll},
    {"minimizebox", kWsMinimizeBox},
    {"maximizebox", kWsMaximizeBox},
};

// Consulted only for exstyle lists, never mixed with the class or window tables.
constexpr Named kExStyles[] = {
    {"dlgmodalframe", kWsExDlgModalFrame}, {"topmost", kWsExTopmost},
    {"transparent", kWsExTransparent},     {"toolwindow", kWsExToolWindow},
    {"windowedge", kWsExWindowEdge},       {"clientedge", kWsExClientEdge},
    {"controlparent", kWsExControlParent}, {"staticedge", kWsExStaticEdge},
    {"appwindow", kWsExAppWindow},         {"layered", kWsExLayered},
    {"noactivate", kWsExNoActivate},
};

constexpr Named kButtonStyles[] = {
    {"pushbutton", kBsPushButton},
    {"defpushbutton", kBsDefPushButton},
    {"checkbox", kBsCheckBox},
    {"autocheckbox", kBsAutoCheckBox},
    {"radiobutton", kBsRadioButton},
    {"autoradiobutton", kBsAutoRadioButton},
    {"3state", kBs3State},
    {"auto3state", kBsAuto3State},
    {"groupbox", kBsGroupBox},
    {"ownerdraw", kBsOwnerDraw},
    {"left", kBsLeft},
    {"right", kBsRight},
    {"center", kBsCenter},
    {"notify", kBsNotify},
};
constexpr Named kStaticStyles[] = {
    {"left", kSsLeft},
    {"center", kSsCenter},
    {"right", kSsRight},
    {"ownerdraw", kSsOwnerDraw},
    {"bitmap", kSsBitmap},
    {"noprefix", kSsNoPrefix},
    {"notify", kSsNotify},
    {"centerimage", kSsCenterImage},
    {"endellipsis", kSsEndEllipsis},
    {"pathellipsis", kSsPathEllipsis},
};
constexpr Named kEditStyles[] = {
    {"left", kEsLeft},         {"center", kEsCenter},           {"right", kEsRight},
    {"password", kEsPassword}, {"autohscroll", kEsAutoHScroll}, {"nohidesel", kEsNoHideSel},
    {"readonly", kEsReadOnly}, {"number", kEsNumber},
};
constexpr Named kComboStyles[] = {
    {"dropdown", kCbsDropDown}, {"dropdownlist", kCbsDropDownList}, {"ownerdrawfixed", kCbsOwnerDrawFixed},
    {"sort", kCbsSort},         {"hasstrings", kCbsHasStrings},
};
constexpr Named kListStyles[] = {
    {"notify", kLbsNotify},           {"sort", kLbsSort},
    {"multiplesel", kLbsMultipleSel}, {"ownerdrawfixed", kLbsOwnerDrawFixed},
    {"hasstrings", kLbsHasStrings},   {"nointegralheight", kLbsNoIntegralHeight},
    {"extendedsel", kLbsExtendedSel},
};
constexpr Named kTreeStyles[] = {
    {"hasbuttons", kTvsHasButtons},       {"haslines", kTvsHasLines},
    {"linesatroot", kTvsLinesAtRoot},     {"showselalways", kTvsShowSelAlways},
    {"trackselect", kTvsTrackSelect},     {"singleexpand", kTvsSingleExpand},
    {"fullrowselect", kTvsFullRowSelect},
};
constexpr Named kTrackStyles[] = {
    {"horz", kTbsHorz},       {"autoticks", kTbsAutoTicks},     {"vert", kTbsVert},
    {"noticks", kTbsNoTicks}, {"fixedlength", kTbsFixedLength},
};

// keyword is the word used in text; className is what goes into the template and is matched
// ignoring case. styles may be empty.
struct ClassNames
{
    const char* keyword;
    const char16_t* className;
    std::span<const Named> styles;
};

// link and scrollbar have no class style names; their lists take window style names and numbers
// only.
const ClassNames kClasses[] = {
    {"button", u"Button", kButtonStyles},
    {"static", u"Static", kStaticStyles},
    {"edit", u"Edit", kEditStyles},
    {"combobox", u"ComboBox", kComboStyles},
    {"listbox", u"ListBox", kListStyles},
    {"treeview", u"SysTreeView32", kTreeStyles},
    {"trackbar", u"msctls_trackbar32", kTrackStyles},
    {"link", u"SysLink", {}},
    {"scrollbar", u"ScrollBar", {}},
};

// Lets a quoted class name such as "button" still use Button's style names; an unlisted name gives
// nullptr.
const ClassNames* ClassByClassName(std::u16string_view name)
{
    for (const auto& c : kClasses)
        if (EqualsIgnoreCase(c.className, name))
            return &c;
    return nullptr;
}

// Linear, case-sensitive search; the first matching entry wins.
std::optional<uint32_t> Lookup(std::span<const Named> table, std::string_view name)
{
    for (const auto& n : table)
        if (name == n.name)
            return n.value;
    return std::nullopt;
}

// --- Tokens ---------------------------------------------------------------------------

struct Token
{
    enum Kind
    {
        kWord,
        kNumber,
        kString,
    } kind;
    std::string text; // word or string (UTF-8, unescaped)
    int64_t number = 0;
};

// Splits one line into tokens. Spaces, tabs, CR, '|' and ',' only separate tokens, and '#' starts
// a comment outside strings. Example: `style Tabstop|0x10` gives the word style, the word tabstop
// and the number 16. It returns false with error set on an unclosed string or a bad number.
bool Tokenise(std::string_view line, std::vector<Token>& out, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '|' || c == ',') {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        if (c == '"') {
            std::string s;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash that ends the line is kept as a plain character, and the string then
                // fails as unterminated.
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    switch (e) {
                    case 'r':
                        s += '\r';
                        break;
                    case 'n':
                        s += '\n';
                        break;
                    case 't':
                        s += '\t';
                        break;
                    case '\\':
                        s += '\\';
                        break;
                    case '"':
                        s += '"';
                        break;
                    // Unknown escapes stay as written: \q yields a backslash and q.
                    default:
                        s += '\\';
                        s += e;
                    }
                    continue;
                }
                s += d;
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
            out.push_back({Token::kString, std::move(s)});
            continue;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '|' &&
               line[i] != ',' && line[i] != '"' && line[i] != '#')
            ++i;
        std::string_view w = line.substr(start, i - start);
        // A lone "-" stays a word; only a longer token with a leading minus can be a negative
        // number.
        bool negative = w.size() > 1 && w[0] == '-';
        std::string_view digits = negative ? w.substr(1) : w;
        // Any token that starts with a digit must be a whole number: 12ab fails as a bad number,
        // while -x is a word.
        if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9') {
            int base = 10;
            // The 0x prefix needs at least one digit after it. A bare 0x is parsed as decimal,
            // stops after the 0 and fails.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                base = 16;
                digits.remove_prefix(2);
            }
            uint64_t v = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
            // Magnitudes above 0xFFFFFFFF fail. The sign is applied afterwards, so -0x10 gives
            // -16.
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v > 0xFFFFFFFFull) {
                error = "bad number '" + std::string(w) + "'";
                return false;
            }
            out.push_back({Token::kNumber, std::string(w), negative ? -int64_t(v) : int64_t(v)});
        } else {
            // Only ASCII letters are lowered; words never reach the string escapes.
            std::string lower(w);
            for (char& ch : lower)
                if (ch >= 'A' && ch <= 'Z')
                    ch = char(ch - 'A' + 'a');
            out.push_back({Token::kWord, std::move(lower)});
        }
    }
    return true;
}

// --- Binary writing -------------------------------------------------------------------

class Writer
{
public:
    void U8(uint8_t v) { m_out.push_back(char(v)); }
    // Little-endian: 0x1234 is written as 34 12.
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    // Keeps the low 16 bits in two's complement: -1 becomes FF FF, and values outside the int16
    // range wrap.
    void I16(int v) { U16(uint16_t(int16_t(v))); }
    // A 16-bit count of UTF-16 units, then the units. Longer strings are cut to 65535 units.
    void Str(std::u16string_view s)
    {
        size_t n = std::min<size_t>(s.size(), 0xFFFF);
        U16(uint16_t(n));
        for (size_t i = 0; i < n; ++i)
            U16(uint16_t(s[i]));
    }
    void Raw(std::string_view s) { m_out += s; }
    std::string Take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Failure is sticky: after the first short read, Ok stays false and every later read yields 0 or
// an empty string.
class Reader
{
public:
    explicit Reader(std::span<const unsigned char> b) : m_b(b) {}
    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_at == m_b.size(); }
    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return m_b[m_at++];
    }
    uint16_t U16()
    {
        if (!Need(2))
            return 0;
        uint16_t v = uint16_t(m_b[m_at] | m_b[m_at + 1] << 8);
        m_at += 2;
        return v;
    }
    uint32_t U32()
    {
        // Two statements fix the order of the reads, low half first; inside one expression the
        // operand order would be unspecified.
        uint32_t lo = U16();
        return lo | uint32_t(U16()) << 16;
    }
    // Sign-extends: FF FF reads as -1.
    int I16() { return int16_t(U16()); }
    std::u16string Str()
    {
        uint16_t n = U16();
        // The whole string is checked before allocating. A count of 65535 needs 131070 further
        // bytes.
        if (!Need(size_t(n) * 2))
            return {};
        std::u16string s(n, u'\0');
        for (uint16_t i = 0; i < n; ++i)
            s[i] = char16_t(U16());
        return s;
    }
    // Consumes the four bytes only when they match; a mismatch fails the reader.
    bool Magic(const char* m)
    {
        if (!Need(4) || std::memcmp(m_b.data() + m_at, m, 4) != 0)
            return m_ok = false;
        m_at += 4;
        return true;
    }

private:
    bool Need(size_t n)
    {
        // Written as a subtraction because m_at never exceeds the size, so m_at + n cannot
        // overflow.
        if (!m_ok || m_b.size() - m_at < n)
            return m_ok = false;
        return true;
    }
    std::span<const unsigned char> m_b;
    size_t m_at = 0;
    bool m_ok = true;
};

// Both the dialog and the menu formats start with this after their magic; readers reject any other
// value.
constexpr uint16_t kVersion = 1;
// CompileMenuText refuses a popup while more than this many lists are open. DecodeList rejects a
// list deeper than this, counting the top list as depth 1.
constexpr int kMaxMenuDepth = 8;
// Any other bit in an encoded menu item makes decoding fail.
constexpr uint32_t kMenuItemFlags =
    kMfGrayed | kMfDisabled | kMfChecked | kMfPopup | kMfOwnerDraw | kMfSeparator | kMfDefault;

std::string Fail(std::string* error, int line, const std::string& what)
{
    if (error)
        *error = "line " + std::to_string(line) + ": " + what;
    return {};
}

// The range that Writer::I16 encodes without wrapping.
bool FitsI16(int64_t v)
{
    return v >= -32768 && v <= 32767;
}

// Reads `style ...` / `exstyle ...` flag lists from tokens[at...].
bool ReadFlags(const std::vector<Token>& t, size_t& at, std::span<const Named> classStyles, bool extended,
               uint32_t& value, bool* hidden, std::string& error)
{
    // Consumes flags until the next style or exstyle word or the end, leaving `at` there. Numbers
    // are ORed as given, so -1 sets every bit.
    while (at < t.size() &&
           !(t[at].kind == Token::kWord && (t[at].text == "style" || t[at].text == "exstyle"))) {
        const Token& k = t[at++];
        if (k.kind == Token::kNumber) {
            value |= uint32_t(k.number);
            continue;
        }
        if (k.kind != Token::kWord) {
            error = "a style name or number expected";
            return false;
        }
        // hidden is only accepted in an item's style list. It is kept apart because it clears
        // kWsVisible after all lists, so "visible hidden" still hides.
        if (!extended && hidden && k.text == "hidden") {
            *hidden = true;
            continue;
        }
        std::optional<uint32_t> v = extended ? Lookup(kExStyles, k.text) : Lookup(classStyles, k.text);
        if (!v && !extended)
            v = Lookup(kWindowStyles, k.text);
        if (!v) {
            error = "unknown style '" + k.text + "'";
            return false;
        }
        value |= *v;
    }
    return true;
}

} // namespace

// --- Dialog text -----------------------------------------------------------------------------

std::string CompileDialogText(std::string_view text, std::string* error)
{
    // Zeroed so that the end can tell whether any style line gave bits.
    DialogTemplate d;
    d.style = 0;
    bool begun = false, sized = false;
    int lineNo = 0;
    size_t pos = 0;
    // `<=` lets a last line without a newline be read. A text that ends in a newline yields one
    // extra empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::vector<Token> t;
        std::string err;
        if (!Tokenise(line, t, err))
            return Fail(error, lineNo, err);
        if (t.empty())
            continue;
        if (t[0].kind != Token::kWord)
            return Fail(error, lineNo, "a statement expected");
        const std::string& s = t[0].text;
        // True when exactly count tokens follow from and each is a number within int16.
        auto numbers = [&](size_t from, size_t count) {
            if (t.size() != from + count)
                return false;
            for (size_t i = from; i < t.size(); ++i)
                if (t[i].kind != Token::kNumber || !FitsI16(t[i].number))
                    return false;
            return true;
        };
        // The first non-empty line must be the bare word dialog.
        if (!begun) {
            if (s != "dialog" || t.size() != 1)
                return Fail(error, lineNo, "the text must start with 'dialog'");
            begun = true;
        } else if (s == "size") {
            if (!numbers(1, 2) || t[1].number < 0 || t[2].number < 0)
                return Fail(error, lineNo, "size takes two non-negative numbers");
            d.units = Rect::FromXYWH(0, 0, int(t[1].number), int(t[2].number));
            sized = true;
        } else if (s == "rect") {
            if (!numbers(1, 4) || t[3].number < 0 || t[4].number < 0)
                return Fail(error, lineNo, "rect takes x, y, cx, cy");
            d.units = Rect::FromXYWH(int(t[1].number), int(t[2].number), int(t[3].number), int(t[4].number));
            sized = true;
        } else if (s == "style" || s == "exstyle") {
            size_t at = 1;
            uint32_t v = 0;
            // A second style or exstyle word on the line stops ReadFlags early without an error,
            // which gives the "one style list per line" message. Separate lines OR together.
            if (!ReadFlags(t, at, {}, s == "exstyle", v, nullptr, err) || at != t.size())
                return Fail(error, lineNo, err.empty() ? "one style list per line" : err);
            (s == "style" ? d.style : d.exStyle) |= v;
        } else if (s == "font") {
            // Size 1 to 72. Later options win: "bold 400" ends with weight 400.
            if (t.size() < 3 || t[1].kind != Token::kNumber || t[1].number <= 0 || t[1].number > 72 ||
                t[2].kind != Token::kString)
                return Fail(error, lineNo, "font takes a size in points and a quoted face");
            d.pointSize = int(t[1].number);
            d.face = Utf8ToUtf16(t[2].text);
            for (size_t i = 3; i < t.size(); ++i) {
                if (t[i].kind == Token::kNumber && t[i].number >= 0 && t[i].number <= 1000)
                    d.weight = int(t[i].number);
                else if (t[i].kind == Token::kWord && t[i].text == "bold")
                    d.weight = 700;
                else if (t[i].kind == Token::kWord && t[i].text == "italic")
                    d.italic = true;
                else
                    return Fail(error, lineNo, "font options are a weight, bold or italic");
            }
        } else if (s == "caption") {
            if (t.size() != 2 || t[1].kind != Token::kString)
                return Fail(error, lineNo, "caption takes one quoted text");
            d.caption = Utf8ToUtf16(t[1].text);
        } else if (s == "item") {
            // Form: item CLASS ID "TEXT" X Y CX CY, then any number of style or exstyle lists.
            // CLASS is a keyword or a quoted class name. A quoted name that is not listed is still
            // accepted, without class style names.
            if (t.size() < 8)
                return Fail(error, lineNo, "item takes class, id, text, x, y, cx, cy");
            DialogItemTemplate item;
            std::span<const Named> styles;
            if (t[1].kind == Token::kString) {
                item.className = Utf8ToUtf16(t[1].text);
                if (item.className.empty())
                    return Fail(error, lineNo, "empty class name");
                if (const ClassNames* c = ClassByClassName(item.className))
                    styles = c->styles;
            } else {
                const ClassNames* c = nullptr;
                for (const auto& k : kClasses)
                    if (t[1].kind == Token::kWord && t[1].text == k.keyword)
                        c = &k;
                if (!c)
                    return Fail(error, lineNo, "unknown control class '" + t[1].text + "'");
                item.className = c->className;
                styles = c->styles;
            }
            // Accepts -32768 to 65535. It is written as 32 bits, so 65535 reads back unchanged.
            if (t[2].kind != Token::kNumber || t[2].number < -32768 || t[2].number > 65535)
                return Fail(error, lineNo, "item id must be a number");
            item.id = int(t[2].number);
            if (t[3].kind != Token::kString)
                return Fail(error, lineNo, "item text must be quoted");
            item.text = Utf8ToUtf16(t[3].text);
            for (int i = 4; i < 8; ++i)
                if (t[i].kind != Token::kNumber || !FitsI16(t[i].number) || (i >= 6 && t[i].number < 0))
                    return Fail(error, lineNo, "item position must be x, y, cx, cy");
            item.units =
                Rect::FromXYWH(int(t[4].number), int(t[5].number), int(t[6].number), int(t[7].number));
            size_t at = 8;
            bool hidden = false;
            while (at < t.size()) {
                if (t[at].kind != Token::kWord || (t[at].text != "style" && t[at].text != "exstyle"))
                    return Fail(error, lineNo, "'style' or 'exstyle' expected after the position");
                bool ex = t[at].text == "exstyle";
                ++at;
                uint32_t v = 0;
                if (!ReadFlags(t, at, styles, ex, v, &hidden, err))
                    return Fail(error, lineNo, err);
                (ex ? item.exStyle : item.style) |= v;
            }
            // Every item is made a child. hidden is applied last so that it overrides visible.
            item.style |= kWsChild;
            if (hidden)
                item.style &= ~kWsVisible;
            d.items.push_back(std::move(item));
            // The encoding stores the item count in 16 bits.
            if (d.items.size() > 0xFFFF)
                return Fail(error, lineNo, "too many items");
        } else {
            return Fail(error, lineNo, "unknown statement '" + s + "'");
        }
    }
    if (!begun)
        return Fail(error, lineNo, "the text must start with 'dialog'");
    if (!sized)
        return Fail(error, lineNo, "the dialog has no size");
    // A dialog with no style bits gets a popup with a caption and a system menu.
    if (d.style == 0)
        d.style = kWsPopup | kWsCaption | kWsSysMenu;
    return EncodeDialogTemplate(d);
}

// Layout: "VDLG", version, style, exStyle, x, y, cx and cy as int16, point size, weight, an italic
// byte, face, caption, item count, then for each item: style, exStyle, rect, id as 32 bits, class
// name and text. Items past 65535 are dropped.
std::string EncodeDialogTemplate(const DialogTemplate& d)
{
    Writer w;
    w.Raw("VDLG");
    w.U16(kVersion);
    w.U32(d.style);
    w.U32(d.exStyle);
    w.I16(d.units.left);
    w.I16(d.units.top);
    w.I16(d.units.Width());
    w.I16(d.units.Height());
    w.U16(uint16_t(d.pointSize));
    w.U16(uint16_t(d.weight));
    w.U8(d.italic ? 1 : 0);
    w.Str(d.face);
    w.Str(d.caption);
    w.U16(uint16_t(std::min<size_t>(d.items.size(), 0xFFFF)));
    for (size_t i = 0; i < d.items.size() && i < 0xFFFF; ++i) {
        const auto& it = d.items[i];
        w.U32(it.style);
        w.U32(it.exStyle);
        w.I16(it.units.left);
        w.I16(it.units.top);
        w.I16(it.units.Width());
        w.I16(it.units.Height());
        w.U32(uint32_t(it.id));
        w.Str(it.className);
        w.Str(it.text);
    }
    return w.Take();
}

// Rejects a wrong magic or version, a negative size, a point size over 72, a weight over 1000,
// negative item sizes, empty class names, truncation or trailing bytes.
std::optional<DialogTemplate> DecodeDialogTemplate(std::span<const unsigned char> bytes)
{
    Reader r(bytes);
    DialogTemplate d;
    // The version is read only if the magic matched.
    if (!r.Magic("VDLG") || r.U16() != kVersion)
        return std::nullopt;
    d.style = r.U32();
    d.exStyle = r.U32();
    int x = r.I16(), y = r.I16(), cx = r.I16(), cy = r.I16();
    d.units = Rect::FromXYWH(x, y, cx, cy);
    d.pointSize = r.U16();
    d.weight = r.U16();
    d.italic = r.U8() != 0;
    d.face = r.Str();
    d.caption = r.Str();
    uint16_t n = r.U16();
    if (!r.Ok() || cx < 0 || cy < 0 || d.pointSize > 72 || d.weight > 1000)
        return std::nullopt;
    // Stops at the first short read; the final check then rejects the input.
    for (uint16_t i = 0; i < n && r.Ok(); ++i) {
        DialogItemTemplate it;
        it.style = r.U32();
        it.exStyle = r.U32();
        int ix = r.I16(), iy = r.I16(), icx = r.I16(), icy = r.I16();
        it.units = Rect::FromXYWH(ix, iy, icx, icy);
        // Read back as signed: FFFFFFFF gives -1.
        it.id = int(int32_t(r.U32()));
        it.className = r.Str();
        it.text = r.Str();
        if (icx < 0 || icy < 0 || it.className.empty())
            return std::nullopt;
        d.items.push_back(std::move(it));
    }
    if (!r.Ok() || !r.AtEnd())
        return std::nullopt;
    return d;
}

// --- Menu text -----------------------------------------------------------------------------------

namespace {

struct MenuNode
{
    // children is used only when flags has kMfPopup.
    uint32_t flags = 0;
    uint32_t id = 0;
    std::u16string text;
    std::vector<MenuNode> children;
};

// A 16-bit count, then flags, id and text for each item. A popup's own list follows it at once.
void EncodeList(Writer& w, const std::vector<MenuNode>& list)
{
    w.U16(uint16_t(list.size()));
    for (const auto& n : list) {
        w.U32(n.flags);
        w.U32(n.id);
        w.Str(n.text);
        if (n.flags & kMfPopup)
            EncodeList(w, n.children);
    }
}

// A separator flag takes precedence over popup. The popup bit is removed from a submenu's flags
// before appending.
bool DecodeList(Reader& r, Menu& into, int depth)
{
    if (depth > kMaxMenuDepth)
        return false;
    uint16_t n = r.U16();
    for (uint16_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t flags = r.U32(), id = r.U32();
        std::u16string text = r.Str();
        if (!r.Ok() || (flags & ~kMenuItemFlags))
            return false;
        if (flags & kMfSeparator) {
            into.AppendSeparator();
        } else if (flags & kMfPopup) {
            Menu sub;
            if (!DecodeList(r, sub, depth + 1))
                return false;
            into.AppendPopup(text, std::move(sub), flags & ~kMfPopup);
        } else {
            into.Append(flags, id, text);
        }
    }
    return r.Ok();
}

} // namespace

std::string CompileMenuText(std::string_view text, std::string* error)
{
    std::vector<MenuNode> root;
    // The back of the stack is the list being filled: popup pushes its child list and end pops it.
    std::vector<std::vector<MenuNode>*> stack{&root};
    bool begun = false;
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::vector<Token> t;
        std::string err;
        if (!Tokenise(line, t, err))
            return Fail(error, lineNo, err);
        if (t.empty())
            continue;
        if (t[0].kind != Token::kWord)
            return Fail(error, lineNo, "a statement expected");
        const std::string& s = t[0].text;
        // Every remaining token must be a word from kFlags. Failure leaves its message in err.
        auto flagsFrom = [&](size_t at, uint32_t& flags) {
            static constexpr Named kFlags[] = {{"grayed", kMfGrayed},
                                               {"disabled", kMfDisabled},
                                               {"checked", kMfChecked},
                                               {"default", kMfDefault},
                                               {"ownerdraw", kMfOwnerDraw}};
            for (; at < t.size(); ++at) {
                auto v = t[at].kind == Token::kWord ? Lookup(kFlags, t[at].text) : std::nullopt;
                if (!v) {
                    err = "unknown item flag";
                    return false;
                }
                flags |= *v;
            }
            return true;
        };
        if (!begun) {
            if (s != "menu" || t.size() != 1)
                return Fail(error, lineNo, "the text must start with 'menu'");
            begun = true;
        } else if (s == "item") {
            // The id is non-negative and, from Tokenise, at most 0xFFFFFFFF.
            if (t.size() < 3 || t[1].kind != Token::kNumber || t[1].number < 0 || t[2].kind != Token::kString)
                return Fail(error, lineNo, "item takes an id and a quoted text");
            MenuNode n;
            n.id = uint32_t(t[1].number);
            n.text = Utf8ToUtf16(t[2].text);
            if (!flagsFrom(3, n.flags))
                return Fail(error, lineNo, err);
            stack.back()->push_back(std::move(n));
        } else if (s == "separator") {
            if (t.size() != 1)
                return Fail(error, lineNo, "separator takes nothing");
            stack.back()->push_back(MenuNode{kMfSeparator, 0, {}, {}});
        } else if (s == "popup") {
            if (t.size() < 2 || t[1].kind != Token::kString)
                return Fail(error, lineNo, "popup takes a quoted text");
            if (int(stack.size()) > kMaxMenuDepth)
                return Fail(error, lineNo, "menus nest too deep");
            MenuNode n;
            n.flags = kMfPopup;
            n.text = Utf8ToUtf16(t[1].text);
            if (!flagsFrom(2, n.flags))
                return Fail(error, lineNo, err);
            stack.back()->push_back(std::move(n));
            // This pointer stays valid because the parent list gets no new element until end pops
            // back to it.
            stack.push_back(&stack.back()->back().children);
        } else if (s == "end") {
            if (stack.size() == 1)
                return Fail(error, lineNo, "'end' without 'popup'");
            stack.pop_back();
        } else {
            return Fail(error, lineNo, "unknown statement '" + s + "'");
        }
        // Each list's count is stored in 16 bits.
        if (stack.back()->size() > 0xFFFF)
            return Fail(error, lineNo, "too many items");
    }
    if (!begun)
        return Fail(error, lineNo, "the text must start with 'menu'");
    if (stack.size() != 1)
        return Fail(error, lineNo, "a popup is not closed with 'end'");
    Writer w;
    w.Raw("VMNU");
    w.U16(kVersion);
    EncodeList(w, root);
    return w.Take();
}

std::optional<Menu> DecodeMenu(std::span<const unsigned char> bytes)
{
    Reader r(bytes);
    if (!r.Magic("VMNU") || r.U16() != kVersion)
        return std::nullopt;
    Menu m;
    // The top list is depth 1, and bytes left over after it are rejected.
    if (!DecodeList(r, m, 1) || !r.AtEnd())
        return std::nullopt;
    return m;
}

// A dialog resource that is missing or fails to decode both give nullopt.
std::optional<DialogTemplate> LoadDialogTemplate(res::Module module, uint32_t id)
{
    auto bytes = res::Find(module, "dialog", id);
    return bytes ? DecodeDialogTemplate(*bytes) : std::nullopt;
}

std::optional<Menu> LoadMenuResource(res::Module module, uint32_t id)
{
    auto bytes = res::Find(module, "menu", id);
    return bytes ? DecodeMenu(*bytes) : std::nullopt;
}

// --- Factory ------------------------------------------------------------------------------------

namespace {

struct Factories
{
    std::mutex mu;
    // Keys are lower-cased, so lookups ignore case.
    std::map<std::u16string, ControlFactory> byName; // lower-case names
};

Factories& TheFactories()
{
    // Built once on first use, under C++ static initialisation, and never freed. The built-in
    // names match kClasses.
    static Factories* f = [] {
        auto* made = new Factories;
        auto add = [&](std::u16string_view name, ControlFactory fn) {
            made->byName[ToLower(name)] = std::move(fn);
        };
        add(u"Button", [] { return std::make_unique<Button>(); });
        add(u"Static", [] { return std::make_unique<Static>(); });
        add(u"Edit", [] { return std::make_unique<Edit>(); });
        add(u"ComboBox", [] { return std::make_unique<ComboBox>(); });
        add(u"ListBox", [] { return std::make_unique<ListBox>(); });
        add(u"SysTreeView32", [] { return std::make_unique<TreeCtrl>(); });
        add(u"msctls_trackbar32", [] { return std::make_unique<TrackBar>(); });
        add(u"SysLink", [] { return std::make_unique<LinkCtrl>(); });
        add(u"ScrollBar", [] { return std::make_unique<ScrollBarCtrl>(); });
        return made;
    }();
    return *f;
}

} // namespace

// Replaces any entry with the same name ignoring case, the built-in ones included.
void RegisterDialogControl(std::u16string_view className, ControlFactory factory)
{
    auto& f = TheFactories();
    std::lock_guard<std::mutex> g(f.mu);
    f.byName[ToLower(className)] = std::move(factory);
}

std::unique_ptr<Window> MakeDialogControl(std::u16string_view className)
{
    ControlFactory fn;
    {
        auto& f = TheFactories();
        std::lock_guard<std::mutex> g(f.mu);
        auto it = f.byName.find(ToLower(className));
        if (it == f.byName.end())
            return nullptr;
        // Copied under the lock and called outside it, so a factory may itself register or make
        // controls. An unknown name or an empty factory yields nullptr.
        fn = it->second;
    }
    return fn ? fn() : nullptr;
}

int PointsToPixels(int points)
{
    // Converts at 96 pixels per inch, rounding halves up: 8 pt is (768 + 36) / 72 = 11 px.
    return (points * 96 + 36) / 72;
}

} // namespace vel::gui
