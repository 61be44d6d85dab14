#pragma once
// The rules of the Open/Save dialog that need no window: the type list a
// host's filter text makes, the file name fitted to the chosen type, the
// name checks with their messages, and where the dialog opens first.
//
// Filter text: descriptions and patterns alternate, separated by "|"
// ("Video|*.mp4;*.avi|All|*.*"); both halves are trimmed and a pair without
// a description is left out. Patterns are ";"-separated; "*.*" takes any
// name, any other pattern the names whose extension is the pattern without
// its "*" (compared ignoring case).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel::evd {

struct EVD_FILE_TYPE
{
    std::u16string description;
    std::u16string patterns; // as given: "*.mp4;*.avi"
    friend bool operator==(const EVD_FILE_TYPE&, const EVD_FILE_TYPE&) = default;
};

std::vector<EVD_FILE_TYPE> ParseFileTypes(std::u16string_view filter);
// The patterns of one type, trimmed, empty ones left out.
std::vector<std::u16string> SplitPatterns(std::u16string_view patterns);
// The index of the type whose description equals `wanted`, else 0 (-1 for no types).
int PreselectedType(const std::vector<EVD_FILE_TYPE>& types, std::u16string_view wanted);

// The extension of a name: from its last "." on ("" without one).
std::u16string_view ExtensionOf(std::u16string_view name);
bool PatternAccepts(std::u16string_view pattern, std::u16string_view name);
// The name unchanged when a pattern of the type accepts it; otherwise its
// extension (a "." at position 0 is part of the name) is replaced by the
// first pattern's. A type without patterns leaves every name as it is.
std::u16string FitNameToType(std::u16string_view name, std::u16string_view patterns);

// The characters no file name may hold.
inline constexpr char16_t kBadNameChars[] = u"\\/:*?\"<>|";
// The message for a name the dialog refuses, "" for a good one.
std::u16string NameProblem(std::u16string_view name);

inline constexpr char16_t kMsgNameEmpty[] = u"名称不可为空！";
inline constexpr char16_t kMsgNameBadChars[] = u"文件名不能包含下列字符 \\/:*?\"<>|";
inline constexpr char16_t kMsgChooseType[] = u"请选择类型！";
inline constexpr char16_t kMsgChooseFolder[] = u"请选择目录！";
inline constexpr char16_t kMsgFileExists[] = u"文件已存在！";

// A path with "/" turned into "\" and repeated separators after the first
// two characters (a UNC head) folded, without a trailing separator unless
// it is a drive root ("D:\").
std::u16string NormalisePath(std::u16string_view path);

} // namespace vel::evd
