/*
 * Implements a settings navigator: a skinned tree on the left lists pages under one group row, and
 * the selected page shows in the area to its right. ZBOptionCtrlSkin reads the border, group and
 * item colours, the expand and collapse pictures and the fonts that ZBOptionList paints rows with,
 * falling back to system colours wherever a value is absent. ZBOptionCtrl must exist as a window
 * before AddPage, which creates each page as a child, records it against its tree item and shows
 * the first one. Tree selection changes then hide the previous page and show the new one, and
 * ApplyAll asks each page to apply in tree order.
 */
#include "ZBOptionCtrl.h"

#include "ZBImage.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/gui/Paint.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>
#include <functional>

namespace vel {

using namespace gui;

namespace {

// Every page goes under the single group row with this text; AddPage finds that row by comparing
// item text.
constexpr char16_t kGroupTitle[] = u"设置";

bool OptionalColor(const ZBSkinLoader& loader, const ZBXMLElement* e, std::u16string_view attr,
                   gfx::Color& out)
{
    // A missing element or attribute keeps the current value and succeeds.
    if (!e || !e->GetAttribute(attr))
        return true;
    return loader.ReadColor(e->GetAttributeValue(attr), out);
}

} // namespace

// --- Skin ------------------------------------------------------------------------------------

ZBOptionCtrlSkin::ZBOptionCtrlSkin() : ZBSkinBase(u"ZBOptionCtrl") {}

ZBOptionCtrlSkin::~ZBOptionCtrlSkin()
{
    // Only fonts ResolveFont reported as owned are stored here; groupFont and itemFont may point
    // at fonts this skin does not delete.
    delete m_ownedGroupFont;
    delete m_ownedItemFont;
}

void ZBOptionCtrlSkin::Reset()
{
    ZBSkinBase::Reset();
    delete m_ownedGroupFont;
    delete m_ownedItemFont;
    m_ownedGroupFont = m_ownedItemFont = nullptr;
    // Colours go back to kNoColor so the painters fall back to system colours.
    borderColor = groupBack = groupText = itemBack = itemBackHilite = itemText = itemTextHilite =
        gfx::kNoColor;
    expandRect = collapseRect = {};
    groupFont = itemFont = nullptr;
}

bool ZBOptionCtrlSkin::ReadFont(const ZBXMLElement& e, const gfx::Font*& out, gfx::Font*& owned)
{
    gfx::Font* f = nullptr;
    bool isOwned = false;
    // On failure the previous font and its ownership stay as they were.
    if (!ResolveFont(*GetLoader(), e, f, isOwned))
        return false;
    // The old owned font is released only after the new one resolved; a result not owned clears
    // owned so it is never deleted here.
    delete owned;
    owned = isOwned ? f : nullptr;
    out = f;
    return true;
}

bool ZBOptionCtrlSkin::ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name)
{
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    ZBSkinLoader& loader = *GetLoader();
    for (const ZBXMLElement* e : MatchedSkin()->GetChildren()) {
        const std::u16string& n = e->GetName();
        // Unknown child elements are ignored; the first failing read stops the parse with false.
        if (EqualsIgnoreCase(n, u"Border")) {
            if (!OptionalColor(loader, e, u"Color", borderColor))
                return false;
        } else if (EqualsIgnoreCase(n, u"Type")) {
            // These rectangles are offsets inside the skin image's own rect, as PaintItem adds
            // that rect's origin.
            if (const ZBXMLElement* x = e->FindChild(u"Expand"))
                if (!loader.ReadRect(x->GetAttributeValue(u"Rect"), expandRect))
                    return false;
            if (const ZBXMLElement* x = e->FindChild(u"Collapse"))
                if (!loader.ReadRect(x->GetAttributeValue(u"Rect"), collapseRect))
                    return false;
            if (!OptionalColor(loader, e->FindChild(u"BackColor"), u"Value", groupBack) ||
                !OptionalColor(loader, e->FindChild(u"TextColor"), u"Value", groupText))
                return false;
            if (const ZBXMLElement* f = e->FindChild(u"Font");
                f && !ReadFont(*f, groupFont, m_ownedGroupFont))
                return false;
        } else if (EqualsIgnoreCase(n, u"Item")) {
            const ZBXMLElement* back = e->FindChild(u"BackColor");
            const ZBXMLElement* text = e->FindChild(u"TextColor");
            // Normal and HiLite are separate optional attributes; selected rows use HiLite, others
            // Normal.
            if (!OptionalColor(loader, back, u"Normal", itemBack) ||
                !OptionalColor(loader, back, u"HiLite", itemBackHilite) ||
                !OptionalColor(loader, text, u"Normal", itemText) ||
                !OptionalColor(loader, text, u"HiLite", itemTextHilite))
                return false;
            if (const ZBXMLElement* f = e->FindChild(u"Font"); f && !ReadFont(*f, itemFont, m_ownedItemFont))
                return false;
        }
    }
    return true;
}

// --- Page ------------------------------------------------------------------------------------

bool ZBOptionPage::CreatePage(Window& parent, const gfx::Rect& rect)
{
    // A page with a dialog template is made from it, with its controls.
    if (Template())
        return CreateChildDialog(parent, rect);
    // Without a template the page is a plain child window, and the init-dialog message is sent by
    // hand so the page's setup still runs; the result is whether the window still exists
    // afterwards.
    if (!Create(&parent, rect, kWsChild | kWsClipChildren | kWsClipSiblings, kWsExControlParent))
        return false;
    Send(kWmInitDialog);
    return IsWindow();
}

// --- Tree ------------------------------------------------------------------------------------

namespace {

gfx::Color Or(gfx::Color v, gfx::Color fallback)
{
    return v == gfx::kNoColor ? fallback : v;
}

} // namespace

void ZBOptionList::PaintTreeBackground(gfx::Canvas& c, const Rect& client)
{
    if (!m_skin.IsLoaded())
        return TreeCtrl::PaintTreeBackground(c, client);
    // Trees whose skin did not load keep default painting throughout.
    c.FillRect(client, Or(m_skin.itemBack, GetSysColor(SysColor::kWindow)));
}

void ZBOptionList::PaintItem(gfx::Canvas& c, const TreeItemState& s)
{
    if (!m_skin.IsLoaded())
        return TreeCtrl::PaintItem(c, s);
    const uint32_t flags =
        gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextEndEllipsis;
    const Rect& row = s.row;
    Rect text = s.text;
    // The text box reaches the row's right edge, so the ellipsis cuts at the row.
    text.right = row.right;
    // Rows with children are group rows.
    if (s.hasChildren) {
        c.FillRect(row, Or(m_skin.groupBack, GetSysColor(SysColor::kBtnFace)));
        const _ZB_IMAGEEX* image = m_skin.GetImage();
        Rect pic = s.expanded ? m_skin.expandRect : m_skin.collapseRect;
        if (image && image->image && !pic.IsEmpty()) {
            // The picture is offset by the image rect's origin and centred vertically in the row.
            Rect src = pic.Offset(image->rect.left, image->rect.top);
            image->image->DrawPart(c, text.left, row.top + (row.Height() - pic.Height()) / 2, pic.Width(),
                                   pic.Height(), src.left, src.top, image->lowKey, image->highKey);
        }
        // The label starts 18 past the text's left edge whether or not a picture was drawn.
        text.left += 18;
        c.DrawText(s.label, text, m_skin.groupFont ? *m_skin.groupFont : *Font(),
                   Or(m_skin.groupText, GetSysColor(SysColor::kWindowText)), flags);
        return;
    }
    c.FillRect(row, s.selected ? Or(m_skin.itemBackHilite, GetSysColor(SysColor::kHighlight))
                               : Or(m_skin.itemBack, GetSysColor(SysColor::kWindow)));
    auto found = m_pictures.find(s.item);
    if (found != m_pictures.end() && found->second && found->second->image) {
        const _ZB_IMAGEEX& p = *found->second;
        // An item picture starts 10 left of the text and pushes the text right by its width plus
        // 5, so a 16-wide picture moves it 21.
        int x = text.left - 10;
        p.image->DrawPart(c, x, row.top + (row.Height() - p.rect.Height()) / 2, p.rect.Width(),
                          p.rect.Height(), p.rect.left, p.rect.top, p.lowKey, p.highKey);
        text.left += p.rect.Width() + 5;
    }
    c.DrawText(s.label, text, m_skin.itemFont ? *m_skin.itemFont : *Font(),
               s.selected ? Or(m_skin.itemTextHilite, GetSysColor(SysColor::kHighlightText))
                          : Or(m_skin.itemText, GetSysColor(SysColor::kWindowText)),
               flags);
}

void ZBOptionList::PaintTreeBorder(gfx::Canvas& c, const Rect& client)
{
    // A border is drawn only with a skin border colour.
    if (m_skin.IsLoaded() && m_skin.borderColor != gfx::kNoColor)
        c.FrameRect(client, m_skin.borderColor);
}

// --- Navigator -----------------------------------------------------------------------------------

ZBOptionCtrl::ZBOptionCtrl(ZBSkinLoader* loader) : m_loader(loader)
{
    // If the skin fails to load, the control and its tree paint with system colours.
    m_skin.Load(loader, u"optionctrl");
}

ZBOptionCtrl::~ZBOptionCtrl() = default;

bool ZBOptionCtrl::Create(const gfx::Rect& rect, Window* parent, int id)
{
    if (!parent)
        return false;
    return CreateChild(*parent, rect, kWsVisible | kWsClipChildren, id, {}, kWsExControlParent);
}

int ZBOptionCtrl::OnCreate(const CreateStruct& cs)
{
    Rect r = ClientRect();
    // The tree is kTreeWidth wide and full height; pages start 2 pixels to its right.
    m_list.Create(*this, {0, 0, kTreeWidth, r.bottom}, kWsVisible | kWsTabStop | kTvsShowSelAlways, 1);
    m_list.SetItemHeight(24);
    // Offscreen painting is used only when skinned.
    m_list.SetPaintOffscreen(m_skin.IsLoaded());
    return Window::OnCreate(cs);
}

gfx::Rect ZBOptionCtrl::PageRect() const
{
    Rect r = ClientRect();
    // After the one-pixel inset pages start at x kTreeWidth + 3 and y 26.
    return Rect{kTreeWidth + 2, 25, r.right, r.bottom}.Inflate(-1, -1);
}

TreeItem ZBOptionCtrl::AddPage(std::u16string_view title, ZBOptionPage* page)
{
    // Returns 0 for a null page or before this control's window exists.
    if (!page || !IsWindow())
        return 0;
    TreeItem group = 0;
    for (TreeItem it = m_list.GetRootItem(); it; it = m_list.GetNextSiblingItem(it))
        if (m_list.GetItemText(it) == kGroupTitle) {
            group = it;
            break;
        }
    // The group row is created with the first page.
    if (!group)
        group = m_list.InsertItem(kGroupTitle, -1, -1, kTviRoot, kTviLast);
    page->LoadSkin(m_loader, u"optionpage");
    // A page that fails to create returns 0 and gets no tree item, though a new group row stays.
    if (!page->CreatePage(*this, PageRect()))
        return 0;
    TreeItem item = m_list.InsertItem(title, -1, -1, group, kTviLast);
    m_pages[item] = page;
    // A count of 2 means the group row plus this page, so only the first page is selected and
    // shown at once.
    if (m_list.GetCount() == 2) {
        m_list.SelectItem(item);
        ShowPageOf(item);
    }
    m_list.Expand(group, kTveExpand);
    return item;
}

ZBOptionPage* ZBOptionCtrl::CurrentPage() const
{
    auto it = m_pages.find(m_current);
    return it == m_pages.end() ? nullptr : it->second;
}

void ZBOptionCtrl::ShowPageOf(TreeItem item)
{
    auto next = m_pages.find(item);
    // Items with no page and the current item itself are ignored.
    if (next == m_pages.end() || item == m_current)
        return; // group rows do nothing
    // The previous page is hidden first, then told through OnHidePage.
    if (ZBOptionPage* before = CurrentPage(); before && before->IsWindow()) {
        before->Show(kSwHide);
        before->OnHidePage();
    }
    // m_current changes before OnShowPage, so CurrentPage already returns the new page inside it.
    m_current = item;
    ZBOptionPage* page = next->second;
    page->OnShowPage();
    page->Show(kSwShow);
    page->Update();
}

bool ZBOptionCtrl::ApplyAll()
{
    // Item order: the groups' children from the top.
    std::function<bool(TreeItem)> walk = [&](TreeItem first) {
        // Depth first: each item's page applies before its children, and the group row, having no
        // page, is only descended; the first false stops the walk.
        for (TreeItem it = first; it; it = m_list.GetNextSiblingItem(it)) {
            auto p = m_pages.find(it);
            if (p != m_pages.end() && !p->second->ApplyPage())
                return false;
            if (!walk(m_list.GetChildItem(it)))
                return false;
        }
        return true;
    };
    return walk(m_list.GetRootItem());
}

bool ZBOptionCtrl::OnNotify(WParam wp, NotifyHeader& header, LResult& result)
{
    if (header.hwndFrom == m_list.Handle() && header.code == kTvnSelChanged) {
        // A selection change in the tree shows the new item's page and counts as handled.
        ShowPageOf(reinterpret_cast<TreeNotify&>(header).itemNew);
        return true;
    }
    return Window::OnNotify(wp, header, result);
}

void ZBOptionCtrl::OnPaint()
{
    PaintContext pc(*this);
    Rect r = ClientRect();
    // Button face fills the background when unskinned or when the skin's background does not draw.
    if (!m_skin.IsLoaded() || !m_skin.DrawBackground(pc.Canvas(), r))
        pc.Canvas().FillRect(r, GetSysColor(SysColor::kBtnFace));
}

} // namespace vel
