/*
 * Window-free rules of the Open/Save dialog. ParseFileTypes and PreselectedType build and select
 * the type list; SplitPatterns, PatternAccepts and FitNameToType fit a typed name to the chosen
 * type; NameProblem checks the name; NormalisePath gives folder paths one spelling.
 */
#include "SaveAsRules.h"

#include "platform/base/Strings.h"

namespace vel::evd {

std::vector<EVD_FILE_TYPE> ParseFileTypes(std::u16string_view filter)
{
    std::vector<std::u16string> parts = Split(filter, u'|', true);
    std::vector<EVD_FILE_TYPE> types;
    // Steps in pairs; a trailing description without patterns gets "", so "Video|*.mp4|All" yields
    // Video with "*.mp4" and All with "".
    for (size_t i = 0; i < parts.size(); i += 2) {
        EVD_FILE_TYPE t{Trim(parts[i]), i + 1 < parts.size() ? Trim(parts[i + 1]) : std::u16string()};
        if (!t.description.empty())
            types.push_back(std::move(t));
    }
    return types;
}

std::vector<std::u16string> SplitPatterns(std::u16string_view patterns)
{
    std::vector<std::u16string> out;
    for (const std::u16string& p : Split(patterns, u';', false)) {
        std::u16string t = Trim(p);
        if (!t.empty())
            out.push_back(std::move(t));
    }
    return out;
}

int PreselectedType(const std::vector<EVD_FILE_TYPE>& types, std::u16string_view wanted)
{
    if (types.empty())
        return -1;
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].description == wanted)
            return int(i);
    // An unknown description still selects the first type.
    return 0;
}

std::u16string_view ExtensionOf(std::u16string_view name)
{
    size_t dot = name.rfind(u'.');
    // The dot is included: "a.tar.gz" gives ".gz".
    return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}

namespace {

std::u16string WithoutStars(std::u16string_view pattern)
{
    std::u16string out;
    for (char16_t c : pattern)
        if (c != u'*')
            out += c;
    return out;
}

} // namespace

bool PatternAccepts(std::u16string_view pattern, std::u16string_view name)
{
    // Only the exact "*.*" takes any name; "*" becomes "" and accepts only names without an
    // extension.
    if (pattern == u"*.*")
        return true;
    // "*.MP4" becomes ".MP4" and matches "clip.mp4" ignoring case.
    return EqualsIgnoreCase(ExtensionOf(name), WithoutStars(pattern));
}

std::u16string FitNameToType(std::u16string_view name, std::u16string_view patterns)
{
    std::vector<std::u16string> list = SplitPatterns(patterns);
    if (list.empty())
        return std::u16string(name);
    for (const std::u16string& p : list)
        if (PatternAccepts(p, name))
            return std::u16string(name);
    std::u16string out(name);
    size_t dot = out.rfind(u'.');
    // "clip.avi" with "*.mp4;*.mkv" becomes "clip.mp4"; ".profile" keeps its leading dot and
    // becomes ".profile.txt" with "*.txt".
    if (dot != std::u16string::npos && dot != 0)
        out.erase(dot);
    return out + WithoutStars(list.front());
}

std::u16string NameProblem(std::u16string_view name)
{
    if (name.empty())
        return kMsgNameEmpty;
    if (name.find_first_of(kBadNameChars) != std::u16string_view::npos)
        return kMsgNameBadChars;
    return {};
}

std::u16string NormalisePath(std::u16string_view path)
{
    std::u16string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char16_t c = path[i] == u'/' ? u'\\' : path[i];
        // Doubled separators fold, except the two that open a UNC path.
        if (c == u'\\' && i >= 2 && !out.empty() && out.back() == u'\\')
            continue;
        out += c;
    }
    // Trailing separators go while more than three characters remain, so "C:\\a\\" becomes "C:\\a"
    // and "D:\\" survives.
    while (out.size() > 3 && out.back() == u'\\')
        out.pop_back();
    // A bare drive "D:" gains its root separator.
    if (out.size() == 2 && out[1] == u':')
        out += u'\\';
    // A three-character path that is not a drive root, like "ab\\", loses its trailing separator
    // too.
    if (out.size() == 3 && out[1] != u':' && out.back() == u'\\')
        out.pop_back();
    return out;
}

} // namespace vel::evd
