#include "ZBSkinLoader.h"

#include "ZBImage.h"
#include "ZBSkinValues.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/res/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace vel {

using zbskin::IsReference;

namespace {

// Set by DocumentScope for one thread while a document is loaded or parsed; GetString and
// ExpandStrings read it before parsing the source again.
thread_local const ZBXMLElement* t_documentInHand = nullptr;

std::u16string Attr(const ZBXMLElement& e, std::u16string_view name)
{
    return e.GetAttributeValue(name);
}
bool HasAttr(const ZBXMLElement& e, std::u16string_view name)
{
    return e.GetAttribute(name) != nullptr;
}

// The Windows path of the file a module was loaded from.
std::u16string ModuleFilePath(const void* module)
{
    // A module name from dladdr is used only when the reported base equals the handle itself.
    // Otherwise, or when the name holds no slash, /proc/self/exe is read; a relative result is
    // joined to the working directory and then turned into a Windows path. The result is empty
    // when every step fails.
    Dl_info info{};
    const void* probe = module ? module : res::MainModule();
    std::string host;
    if (probe && dladdr(probe, &info) && info.dli_fname && info.dli_fname[0] && info.dli_fbase == probe)
        host = info.dli_fname;
    if (host.empty() || host.find('/') == std::string::npos) {
        char buf[PATH_MAX];
        // readlink does not write a terminating NUL, so the string is built from the byte count it
        // returns.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0)
            host.assign(buf, size_t(n));
    }
    if (!host.empty() && host[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            host = std::string(cwd) + "/" + host;
    }
    return host.empty() ? std::u16string() : fs::FromHost(host);
}

// The map value for a name, or null.
template <typename M> auto Lookup(const M& map, std::u16string_view name) -> const typename M::mapped_type*
{
    // Builds a temporary key string for the lookup; a missing name gives null.
    auto it = map.find(std::u16string(name));
    return it == map.end() ? nullptr : &it->second;
}

template <typename M, typename P> bool HoldsValue(const M& map, const P* p)
{
    // Identity check: a linear scan comparing stored pointers; null never counts as held.
    if (!p)
        return false;
    for (const auto& [k, v] : map)
        if (v.get() == p)
            return true;
    return false;
}

} // namespace

uint16_t ZBSystemLanguage()
{
    // The first nonempty of LC_ALL, LC_MESSAGES and LANG is used, else "C". For "zh_TW.UTF-8" the
    // language is "zh" and the region "TW". Rows with a region come before their language's
    // catch-all row, so "pt_BR" takes the BR row and "pt_PT" the plain pt row. Region matching is
    // case-sensitive.
    const char* env = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if ((env = std::getenv(var)) && *env)
            break;
    std::string loc = env && *env ? env : "C";
    std::string lang = loc.substr(0, loc.find_first_of("_.@"));
    std::string region = loc.find('_') != std::string::npos ? loc.substr(loc.find('_') + 1, 2) : "";
    for (char& c : lang)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    struct Entry
    {
        const char* lang;
        const char* region;
        uint16_t id;
    } static const table[] = {
        {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "MO", 0x1404}, {"zh", "SG", 0x1004},
        {"zh", "", 0x0804},   {"ja", "", 0x0411},   {"ko", "", 0x0412},   {"de", "", 0x0407},
        {"fr", "", 0x040C},   {"es", "", 0x0C0A},   {"it", "", 0x0410},   {"ru", "", 0x0419},
        {"pt", "BR", 0x0416}, {"pt", "", 0x0816},
    };
    for (const Entry& e : table)
        if (lang == e.lang && (!*e.region || region == e.region))
            return e.id;
    return 0x0409; // English of every variety, and the C locale
}

// Saves the previous document and restores it in the destructor, so nested scopes unwind
// correctly.
ZBSkinLoader::DocumentScope::DocumentScope(const ZBXMLElement* document) : m_previous(t_documentInHand)
{
    t_documentInHand = document;
}

ZBSkinLoader::DocumentScope::~DocumentScope()
{
    t_documentInHand = m_previous;
}

ZBSkinLoader::ZBSkinLoader() = default;
ZBSkinLoader::~ZBSkinLoader()
{
    Clear();
}

ZBSkinLoader& ZBSkinLoader::Shared()
{
    // Allocated once and never deleted, so its destructor and Clear never run for it.
    static ZBSkinLoader* loader = new ZBSkinLoader;
    return *loader;
}

void ZBSkinLoader::Clear()
{
    // All the objects in these maps are destroyed, so pointers handed out by the Get methods or
    // borrowed by skins stop pointing at live objects. Module, folder and language are kept.
    m_sizes.clear();
    m_rects.clear();
    m_colors.clear();
    m_fonts.clear();
    m_icons.clear();
    m_images.clear();
    m_menus.clear();
    m_imageCache.clear();
    m_loaded = false;
    m_resourceId = 0;
}

std::u16string ZBSkinLoader::SkinFilePath() const
{
    std::u16string folder = m_folder;
    // An empty folder means the module's folder, and a relative one is joined to it.
    std::u16string moduleFolder = fs::RemoveLastComponent(ModuleFilePath(m_module));
    if (folder.empty())
        folder = moduleFolder;
    else if (fs::Parse(folder).kind == fs::PathKind::Relative)
        folder = fs::Join(moduleFolder, folder);
    uint16_t lang = m_language ? m_language : ZBSystemLanguage();
    // Any id whose low ten bits equal 0x09 becomes 0x0409; for example, 0x0809 & 0x3FF is 0x009.
    if ((lang & 0x3FF) == 0x09)
        lang = 0x0409;
    // The id is written as four lowercase hex digits, so 0x0C04 gives "<folder>\0c04\skin.xml".
    return Format16(u"%s\\%04x\\%s", folder.c_str(), unsigned(lang), u"skin.xml");
}

std::unique_ptr<ZBXMLElement> ZBSkinLoader::ParseSource() const
{
    // A resource id wins over the folder; each call parses the source again.
    if (m_resourceId)
        return ZBXMLElement::LoadResource(m_module, m_resourceId);
    return ZBXMLElement::LoadFile(SkinFilePath());
}

bool ZBSkinLoader::LoadPublicFromResource(const void* module, uint32_t id)
{
    Clear();
    // An id of zero fails. m_module stays set even after failure, since Clear does not reset it.
    std::unique_ptr<ZBXMLElement> root = id ? ZBXMLElement::LoadResource(module, id) : nullptr;
    m_module = module;
    if (!root || !LoadPublic(*root)) {
        Clear();
        return false;
    }
    m_resourceId = id;
    m_loaded = true;
    return true;
}

bool ZBSkinLoader::LoadPublicFromFolder(const void* module, std::u16string_view folder, uint16_t language)
{
    Clear();
    // Clear has zeroed the resource id, so ParseSource reads the folder's file.
    m_module = module;
    m_folder = std::u16string(folder);
    m_language = language;
    std::unique_ptr<ZBXMLElement> root = ParseSource();
    if (!root || !LoadPublic(*root)) {
        Clear();
        return false;
    }
    m_loaded = true;
    return true;
}

bool ZBSkinLoader::LoadPublic(const ZBXMLElement& root)
{
    // A document whose root is not a skin is not one, whatever it holds.
    if (!EqualsIgnoreCase(root.GetName(), u"ZBSkin"))
        return false;
    // Keeps this root in hand so that menu texts expanded during the load find their strings,
    // since m_loaded is not yet set.
    DocumentScope scope(&root);
    for (const ZBXMLElement* child : root.GetChildren())
        if (EqualsIgnoreCase(child->GetName(), u"Public") && !ReadPublicSection(*child))
            return false;
    return true;
}

// Lists and their items are read in document order, so a value can refer by "[name]" only to
// something read earlier, such as an Image's Rect naming a Rect from an earlier Rects list. A
// failure leaves earlier entries in the maps; both load functions Clear on failure.
bool ZBSkinLoader::ReadPublicSection(const ZBXMLElement& section)
{
    // Item name: required, not empty, unique within its kind.
    auto nameOf = [](const ZBXMLElement& item, auto& map, std::u16string& name) {
        name = Attr(item, u"Name");
        // A missing, empty or duplicate name fails the item and with it the whole load.
        return !name.empty() && !map.count(name);
    };
    for (const ZBXMLElement* list : section.GetChildren()) {
        const std::u16string& kind = list->GetName();
        auto items = [&](std::u16string_view itemName, auto&& read) {
            for (const ZBXMLElement* item : list->GetChildren())
                if (EqualsIgnoreCase(item->GetName(), itemName) && !read(*item))
                    return false;
            return true;
        };
        std::u16string name;
        bool ok = true;
        if (EqualsIgnoreCase(kind, u"Sizes")) {
            ok = items(u"Size", [&](const ZBXMLElement& e) {
                gfx::Size v;
                return nameOf(e, m_sizes, name) && ReadSize(Attr(e, u"Value"), v) &&
                       m_sizes.emplace(name, v).second;
            });
        } else if (EqualsIgnoreCase(kind, u"Rects")) {
            ok = items(u"Rect", [&](const ZBXMLElement& e) {
                gfx::Rect v;
                return nameOf(e, m_rects, name) && ReadRect(Attr(e, u"Value"), v) &&
                       m_rects.emplace(name, v).second;
            });
        } else if (EqualsIgnoreCase(kind, u"Colors")) {
            ok = items(u"Color", [&](const ZBXMLElement& e) {
                gfx::Color v;
                return nameOf(e, m_colors, name) && ReadColor(Attr(e, u"Value"), v) &&
                       m_colors.emplace(name, v).second;
            });
        } else if (EqualsIgnoreCase(kind, u"Fonts")) {
            ok = items(u"Font", [&](const ZBXMLElement& e) {
                if (!nameOf(e, m_fonts, name))
                    return false;
                auto font = MakeFont(e);
                return font && m_fonts.emplace(name, std::move(font)).second;
            });
        } else if (EqualsIgnoreCase(kind, u"Icons")) {
            ok = items(u"Icon", [&](const ZBXMLElement& e) {
                if (!nameOf(e, m_icons, name))
                    return false;
                auto icon = MakeIcon(e);
                return icon && m_icons.emplace(name, std::move(icon)).second;
            });
        } else if (EqualsIgnoreCase(kind, u"Images")) {
            ok = items(u"Image", [&](const ZBXMLElement& e) {
                if (!nameOf(e, m_images, name))
                    return false;
                auto image = MakeImage(e);
                return image && m_images.emplace(name, std::move(image)).second;
            });
        } else if (EqualsIgnoreCase(kind, u"Menus")) {
            ok = items(u"Menu", [&](const ZBXMLElement& e) {
                if (!nameOf(e, m_menus, name))
                    return false;
                auto menu = MakeMenu(e);
                return menu && m_menus.emplace(name, std::move(menu)).second;
            });
        }
        // Strings are read on demand; anything else is not ours.
        if (!ok)
            return false;
    }
    return true;
}

// --- Lookups ----------------------------------------------------------------------

bool ZBSkinLoader::GetSize(std::u16string_view name, gfx::Size& out) const
{
    // On a missing name `out` keeps its old value.
    auto* v = Lookup(m_sizes, name);
    return v ? (out = *v, true) : false;
}

bool ZBSkinLoader::GetRect(std::u16string_view name, gfx::Rect& out) const
{
    auto* v = Lookup(m_rects, name);
    return v ? (out = *v, true) : false;
}

bool ZBSkinLoader::GetColor(std::u16string_view name, gfx::Color& out) const
{
    auto* v = Lookup(m_colors, name);
    return v ? (out = *v, true) : false;
}

bool ZBSkinLoader::GetFont(std::u16string_view name, gfx::Font*& out) const
{
    auto* v = Lookup(m_fonts, name);
    // The pointer is borrowed; the loader owns the font until Clear.
    return v ? (out = v->get(), true) : false;
}

bool ZBSkinLoader::GetIcon(std::u16string_view name, gfx::Icon*& out) const
{
    auto* v = Lookup(m_icons, name);
    return v ? (out = v->get(), true) : false;
}

bool ZBSkinLoader::GetImage(std::u16string_view name, _ZB_IMAGEEX*& out) const
{
    auto* v = Lookup(m_images, name);
    return v ? (out = v->get(), true) : false;
}

bool ZBSkinLoader::GetMenu(std::u16string_view name, ZBMenu*& out) const
{
    auto* v = Lookup(m_menus, name);
    return v ? (out = v->get(), true) : false;
}

bool ZBSkinLoader::OwnsFont(const gfx::Font* font) const
{
    // True only for an object held in the loader's maps, compared by address.
    return HoldsValue(m_fonts, font);
}
bool ZBSkinLoader::OwnsIcon(const gfx::Icon* icon) const
{
    return HoldsValue(m_icons, icon);
}
bool ZBSkinLoader::OwnsImage(const _ZB_IMAGEEX* image) const
{
    return HoldsValue(m_images, image);
}
bool ZBSkinLoader::OwnsMenu(const ZBMenu* menu) const
{
    return HoldsValue(m_menus, menu);
}

// --- Strings -----------------------------------------------------------------------

bool ZBSkinLoader::FindString(const ZBXMLElement& root, std::u16string_view name, std::u16string& out)
{
    // Searches every Public section's Strings lists in order; names match without regard to case,
    // the first match wins, and its Value is returned unexpanded.
    for (const ZBXMLElement* pub : root.GetChildren()) {
        if (!EqualsIgnoreCase(pub->GetName(), u"Public"))
            continue;
        for (const ZBXMLElement* strings : pub->GetChildren()) {
            if (!EqualsIgnoreCase(strings->GetName(), u"Strings"))
                continue;
            for (const ZBXMLElement* s : strings->GetChildren())
                if (EqualsIgnoreCase(s->GetName(), u"String") && EqualsIgnoreCase(Attr(*s, u"Name"), name)) {
                    out = Attr(*s, u"Value");
                    return true;
                }
        }
    }
    return false;
}

bool ZBSkinLoader::GetString(std::u16string_view name, std::u16string& out) const
{
    // The document in hand is the source being loaded or read right now;
    // otherwise the source is read again, which needs a loaded skin.
    if (t_documentInHand)
        return FindString(*t_documentInHand, name, out);
    // With no document in hand and no successful load, nothing can be read.
    if (!m_loaded)
        return false;
    std::unique_ptr<ZBXMLElement> root = ParseSource();
    return root && FindString(*root, name, out);
}

std::u16string ZBSkinLoader::ExpandStrings(std::u16string_view text) const
{
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    // One parse of the source for the whole text, however many names it holds.
    std::unique_ptr<ZBXMLElement> parsed;
    const ZBXMLElement* doc = t_documentInHand;
    while (pos < text.size()) {
        size_t open = text.find(u'[', pos);
        if (open == std::u16string_view::npos)
            break;
        size_t close = text.find(u']', open + 1);
        if (close == std::u16string_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        // The source is parsed lazily, at the first bracket pair, and only when no document is in
        // hand and a skin is loaded.
        if (!doc && m_loaded && !parsed) {
            parsed = ParseSource();
            doc = parsed.get();
        }
        std::u16string value;
        if (doc && FindString(*doc, text.substr(open + 1, close - open - 1), value)) {
            out += value;
            pos = close + 1;
        } else {
            out += u'[';
            pos = open + 1; // an inner "[name]" may still be one
        }
    }
    out.append(text.substr(pos));
    return out;
}

// --- Values and objects --------------------------------------------------------------

bool ZBSkinLoader::ReadSize(std::u16string_view value, gfx::Size& out) const
{
    std::u16string name;
    // "[name]" reads a named Size from the loader; anything else is parsed as a literal size.
    return IsReference(value, &name) ? GetSize(name, out) : zbskin::ParseSize(value, out);
}

bool ZBSkinLoader::ReadRect(std::u16string_view value, gfx::Rect& out) const
{
    std::u16string name;
    // Same rule as ReadSize, for named and literal rectangles.
    return IsReference(value, &name) ? GetRect(name, out) : zbskin::ParseRect(value, out);
}

bool ZBSkinLoader::ReadColor(std::u16string_view value, gfx::Color& out) const
{
    std::u16string name;
    // Same rule as ReadSize, for named and literal colours.
    return IsReference(value, &name) ? GetColor(name, out) : zbskin::ParseColor(value, out);
}

std::unique_ptr<gfx::Font> ZBSkinLoader::MakeFont(const ZBXMLElement& e) const
{
    gfx::FontSpec fontDesc;
    fontDesc.face = Trim(Attr(e, u"Face"));
    // A Face is required.
    if (fontDesc.face.empty())
        return nullptr;
    int size = 12;
    // Height is set only from a Size that parses and is positive; otherwise FontSpec's own default
    // stays.
    if (HasAttr(e, u"Size") && zbskin::ParseInteger(Attr(e, u"Size"), size) && size > 0)
        fontDesc.height = size;
    // Weight "Bold" (case ignored) gives bold; any other value gives normal.
    fontDesc.weight =
        EqualsIgnoreCase(Trim(Attr(e, u"Weight")), u"Bold") ? gfx::kWeightBold : gfx::kWeightNormal;
    fontDesc.italic = zbskin::ParseBool(Attr(e, u"Italic"));
    fontDesc.underline = zbskin::ParseBool(Attr(e, u"Underline"));
    return std::make_unique<gfx::Font>(std::move(fontDesc));
}

std::unique_ptr<gfx::Icon> ZBSkinLoader::MakeIcon(const ZBXMLElement& e)
{
    gfx::Size size;
    // A Size is optional but must read when present, and each side must lie in 0..256.
    if (HasAttr(e, u"Size") && !ReadSize(Attr(e, u"Size"), size))
        return nullptr;
    if (size.cx < 0 || size.cy < 0 || size.cx > 256 || size.cy > 256)
        return nullptr;
    std::optional<gfx::Icon> icon;
    // File wins over ResId. A file path is joined to the resource folder with a backslash, and
    // reads are capped at 16u << 20 bytes.
    if (HasAttr(e, u"File")) {
        std::u16string file = Trim(Attr(e, u"File"));
        std::u16string path = m_resourceFolder.empty() ? file : m_resourceFolder + u"\\" + file;
        if (auto bytes = fs::ReadFile(path, 16u << 20))
            icon = gfx::DecodeIcon(*bytes, size);
    } else if (HasAttr(e, u"ResId")) {
        int id = 0;
        if (zbskin::ParseInteger(Attr(e, u"ResId"), id))
            if (auto bytes = res::Find(m_module, "icon", uint32_t(id)))
                icon = gfx::DecodeIcon({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, size);
    }
    // Failing to decode, or decoding to an empty image, means no icon.
    if (!icon || icon->image.Empty())
        return nullptr;
    return std::make_unique<gfx::Icon>(std::move(*icon));
}

ZBImage* ZBSkinLoader::CachedImage(const ZBXMLElement& e)
{
    // One decoded ZBImage per key (the full file path, or the trimmed ResId text) is shared by
    // every image that names it. The text is the key, so "7" and "07" load separately.
    std::u16string key;
    auto image = std::make_unique<ZBImage>();
    if (HasAttr(e, u"File")) {
        std::u16string file = Trim(Attr(e, u"File"));
        key = m_resourceFolder.empty() ? file : m_resourceFolder + u"\\" + file;
        if (auto it = m_imageCache.find(key); it != m_imageCache.end())
            return it->second.get();
        image->LoadFromFile(key);
    } else if (HasAttr(e, u"ResId")) {
        key = Trim(Attr(e, u"ResId"));
        if (auto it = m_imageCache.find(key); it != m_imageCache.end())
            return it->second.get();
        int id = 0;
        if (zbskin::ParseInteger(key, id))
            image->LoadFromPngResource(m_module, uint32_t(id));
    }
    if (key.empty() || image->IsEmpty()) // an empty image never enters a map
        return nullptr;
    ZBImage* raw = image.get();
    m_imageCache.emplace(key, std::move(image));
    return raw;
}

std::unique_ptr<_ZB_IMAGEEX> ZBSkinLoader::MakeImage(const ZBXMLElement& e)
{
    auto out = std::make_unique<_ZB_IMAGEEX>();
    out->image = CachedImage(e);
    if (!out->image)
        return nullptr;
    // Without a Rect the whole bitmap is used.
    out->rect = {0, 0, out->image->Width(), out->image->Height()};
    if (HasAttr(e, u"Rect") && !ReadRect(Attr(e, u"Rect"), out->rect))
        return nullptr;
    // MinMask and MaxMask are optional, but a value that is present and fails to read fails the
    // image.
    if (HasAttr(e, u"MinMask") && !ReadColor(Attr(e, u"MinMask"), out->lowKey))
        return nullptr;
    if (HasAttr(e, u"MaxMask") && !ReadColor(Attr(e, u"MaxMask"), out->highKey))
        return nullptr;
    return out;
}

// ID is optional and defaults to 0. An Item with Item children becomes a popup read at depth + 1,
// and nesting stops at depth 64. Any failure fails the whole menu.
bool ZBSkinLoader::AppendItems(ZBMenu& menu, const ZBXMLElement& parent, int depth) const
{
    for (const ZBXMLElement* e : parent.GetChildren()) {
        if (!EqualsIgnoreCase(e->GetName(), u"Item"))
            continue;
        ZBMenuItem item;
        int id = 0;
        if (HasAttr(*e, u"ID") && !zbskin::ParseInteger(Attr(*e, u"ID"), id))
            return false;
        item.id = uint32_t(id);
        std::u16string type = Attr(*e, u"Type"), state = Attr(*e, u"State");
        if (zbskin::HasKeyword(type, u"Separator"))
            item.flags |= kZBMenuSeparator;
        // Disable sets both the disabled and the grayed flag.
        if (zbskin::HasKeyword(state, u"Disable"))
            item.flags |= kZBMenuDisabled | kZBMenuGrayed;
        if (zbskin::HasKeyword(state, u"Default"))
            item.flags |= kZBMenuDefault;
        if (zbskin::HasKeyword(state, u"Checked"))
            item.flags |= kZBMenuChecked;
        // Separators get no text; other texts have their "[name]" strings expanded.
        if (!(item.flags & kZBMenuSeparator))
            item.text = ExpandStrings(Attr(*e, u"Text"));
        bool hasChildren =
            std::any_of(e->GetChildren().begin(), e->GetChildren().end(),
                        [](const ZBXMLElement* c) { return EqualsIgnoreCase(c->GetName(), u"Item"); });
        if (hasChildren) {
            item.popup = std::make_unique<ZBMenu>();
            if (depth >= 64 || !AppendItems(*item.popup, *e, depth + 1))
                return false;
            item.flags |= kZBMenuPopup;
            // An item with children is a popup even if it was marked as a separator.
            item.flags &= ~uint32_t(kZBMenuSeparator);
        }
        menu.items.push_back(std::move(item));
    }
    return true;
}

std::unique_ptr<ZBMenu> ZBSkinLoader::MakeMenu(const ZBXMLElement& e) const
{
    auto menu = std::make_unique<ZBMenu>();
    if (!AppendItems(*menu, e, 0))
        return nullptr; // what was built so far goes with it
    return menu;
}

// Searches depth first in item order. Popups and separators never match by their own id, but popup
// contents are searched; with duplicate ids the first one found wins.
const ZBMenuItem* ZBMenu::Find(uint32_t id) const
{
    for (const ZBMenuItem& item : items) {
        if (!(item.flags & (kZBMenuPopup | kZBMenuSeparator)) && item.id == id)
            return &item;
        if (item.popup)
            if (const ZBMenuItem* found = item.popup->Find(id))
                return found;
    }
    return nullptr;
}

} // namespace vel
