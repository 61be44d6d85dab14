#pragma once
// The XML document model of the library: a forgiving, non-validating reader
// and a writer for the subset of XML that the skin file, the case description
// files and the sync documents use (one root element, elements, attributes,
// character data with the predefined entities, &nbsp; and decimal character
// references, comments, an optional declaration and document type line).
//
// Three node classes share one base; each has a virtual destructor and
// nothing else virtual, so any node can be freed through a ZBXMLNode pointer.
//
// Invariants:
//   - An element owns its child elements (document order) and its
//     attributes; destroying it destroys the whole subtree (iteratively, so a
//     tree of any depth can be freed). Each child's parent link names the
//     element that owns it.
//   - Attribute names are unique per element without regard to case: the
//     table is keyed by the lower-case name, the attribute keeps the name as
//     written. In a parsed document a later attribute replaces an earlier
//     one whose name differs only in case (name and value); SetAttribute
//     gives an existing attribute the new value and keeps its name. Table order (used when enumerating and
//     writing) is the order in which names first entered the table.
//   - Element names are kept as written. Child lookups ignore case; matching
//     an end tag while parsing does not.
//   - Comments, the declaration and the document type line are not kept.
//     Character data of an element is one string, its pieces joined by
//     single spaces, never separate text nodes.
//
// Every parse entry returns the root element, owned by the caller, or null
// on any failure (bad syntax, unknown markup such as CDATA, a document nested
// deeper than kMaxDepth, out of memory); nothing throws out of this module.
//
// Memory: a parsed document keeps its nodes and their child and attribute
// lists in one arena owned by the root, together with a copy of the text it
// was read from; names, values and character data stay ranges of that text
// until first asked for, and are decoded then (once; readers on several
// threads may share a tree) into string objects that the document keeps in
// its arena too, as it keeps the strings a change sets on its nodes. Parsing
// thus allocates in a few large blocks, reading a tree only for the text of
// a long string, and freeing the root releases everything at once. Nodes
// added to a parsed tree and nodes of a tree built from scratch are
// allocated one by one and own their strings. Deleting a node (through any
// of the three classes) runs its destructor and frees its memory unless an
// arena holds it. An accessor that decodes may throw std::bad_alloc, as any
// accessor returning a new string may; a change that fails for want of
// memory leaves the node as it was.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel {

class ZBXMLElement;
struct ZBXMLDocument;
struct ZBXMLTextPiece;

class ZBXMLNode
{
public:
    enum Kind : int
    {
        kPlain = 0,
        kElement = 1,
        kAttribute = 2
    };

    explicit ZBXMLNode(int kind = kPlain, ZBXMLElement* parent = nullptr)
        : m_kind(static_cast<uint8_t>(kind)), m_parent(parent)
    {
    }
    virtual ~ZBXMLNode();
    // Destroys the node and frees its memory, unless a document's arena
    // holds it (the arena goes with the document's root).
    static void operator delete(ZBXMLNode* node, std::destroying_delete_t)
    {
        const bool inArena = node->m_inArena;
        node->~ZBXMLNode();
        if (!inArena)
            ::operator delete(node);
    }
    ZBXMLNode(const ZBXMLNode&) = delete;
    ZBXMLNode& operator=(const ZBXMLNode&) = delete;

    int GetKind() const { return m_kind; }
    ZBXMLElement* GetParent() const { return m_parent; }
    const std::u16string& GetName() const
    {
        if (m_raw.load(std::memory_order_acquire) & kRawName)
            DecodeRaw(kRawName);
        return m_name.str ? *m_name.str : kEmpty;
    }
    // For an element its character data, for an attribute its value.
    const std::u16string& GetValue() const
    {
        if (m_raw.load(std::memory_order_acquire) & kRawValue)
            DecodeRaw(kRawValue);
        return m_value.str ? *m_value.str : kEmpty;
    }
    void SetValue(std::u16string_view value);

protected:
    friend class ZBXMLElement;
    template <class Ch> friend struct ZBXMLParser;

    enum : uint8_t
    {
        kRawName = 1,  // m_name not decoded yet
        kRawValue = 2, // m_value not decoded yet
    };
    void DecodeRaw(uint8_t which) const;
    // The string object `which` names, made (empty) when the node has none
    // yet; for a parsed node it lives in the document, which frees it.
    // Throws std::bad_alloc, leaving the node as it was.
    std::u16string* StringFor(uint8_t which);
    void SetString(uint8_t which, std::u16string_view value);

    static const std::u16string kEmpty;

    // A name or value: the text in the document while its raw bit is set,
    // else the decoded or assigned string (null when empty). Nodes keep no
    // string objects of their own, so that a parsed node stays small.
    union StringRef {
        const void* raw;
        std::u16string* str;
    };

    uint8_t m_kind;
    bool m_inArena = false;
    mutable std::atomic<uint8_t> m_raw{0};
    uint32_t m_rawNameLength = 0;
    uint32_t m_rawValueLength = 0;
    ZBXMLElement* m_parent;
    ZBXMLDocument* m_doc = nullptr; // the parsed document, or null
    mutable StringRef m_name{nullptr};
    mutable StringRef m_value{nullptr};
};

class ZBXMLAttribute : public ZBXMLNode
{
public:
    ZBXMLAttribute(ZBXMLElement* parent, std::u16string_view name, std::u16string_view value = {})
        : ZBXMLNode(kAttribute, parent)
    {
        SetString(kRawName, name);
        SetString(kRawValue, value);
    }
    ~ZBXMLAttribute() override = default;

private:
    template <class Ch> friend struct ZBXMLParser;
    explicit ZBXMLAttribute(ZBXMLElement* parent) : ZBXMLNode(kAttribute, parent) {}
};

class ZBXMLElement : public ZBXMLNode
{
public:
    // Deepest element nesting a parse accepts (the root is depth 1). The
    // files this reader serves nest a handful of levels; the bound keeps
    // whatever walks a parsed tree recursively safe from hostile input.
    static constexpr size_t kMaxDepth = 256;
    // Largest file LoadFile reads (4 MiB); a larger one is refused unread.
    static constexpr uint64_t kMaxFileSize = 4u * 1024u * 1024u;

    explicit ZBXMLElement(std::u16string_view name = {}, ZBXMLElement* parent = nullptr);
    ~ZBXMLElement() override;

    // --- Documents -------------------------------------------------------
    // A NUL-terminated UTF-16 text (a null pointer fails). The view form
    // ends at the view's end or at its first NUL, whichever comes first.
    static std::unique_ptr<ZBXMLElement> ParseText(const char16_t* text);
    static std::unique_ptr<ZBXMLElement> ParseText(std::u16string_view text);
    // A byte buffer of detected encoding: UTF-16 with either byte-order
    // mark, UTF-8 with a mark, UTF-16 little endian without a mark when the
    // Unicode-text test says so (TextEncoding.h), else the ANSI code page.
    // The buffer is only read, never past `size`.
    static std::unique_ptr<ZBXMLElement> ParseBuffer(const void* bytes, size_t size);
    // A whole open file, given as a POSIX file descriptor (the handle of the
    // host); at most kMaxFileSize bytes, read from its start. The descriptor
    // stays open.
    static std::unique_ptr<ZBXMLElement> LoadFile(int fd);
    // A Windows path (platform/fs), which must name an existing file.
    static std::unique_ptr<ZBXMLElement> LoadFile(std::u16string_view path);
    // The resource of type "xml" with this id in a module (platform/res; a
    // null module is the main program).
    static std::unique_ptr<ZBXMLElement> LoadResource(const void* module, uint32_t id);

    // --- Element operations ----------------------------------------------
    const std::u16string& GetText() const { return GetValue(); }
    void SetText(std::u16string_view text);

    // First child, in document order, whose name equals `name` ignoring case.
    ZBXMLElement* FindChild(std::u16string_view name) const;
    // A new last child named `name`; null only when memory runs out.
    ZBXMLElement* AddChild(std::u16string_view name);
    ZBXMLElement* GetOrAddChild(std::u16string_view name);

    ZBXMLAttribute* GetAttribute(std::u16string_view name) const;
    // The value, or "" when there is no such attribute (callers treat a
    // missing attribute and an empty one alike).
    std::u16string GetAttributeValue(std::u16string_view name) const;
    // Finds the attribute by name without regard to case, creating it under
    // `name` as written when absent; assigns `value` when one is given (a
    // null pointer leaves the value as it is). Null only on out of memory.
    ZBXMLAttribute* SetAttribute(std::u16string_view name, const char16_t* value = nullptr);
    ZBXMLAttribute* SetAttribute(std::u16string_view name, std::u16string_view value);

    // Children in document order; attributes in table order.
    using ChildList = std::pmr::vector<ZBXMLElement*>;
    using AttributeList = std::pmr::vector<ZBXMLAttribute*>;
    const ChildList& GetChildren() const { return m_children; }
    const AttributeList& GetAttributes() const { return m_attributes; }

    // --- Writing ---------------------------------------------------------
    // This element and its subtree as text: with `indent`, every element on
    // its own line (CR LF and one tab per level); with `declaration`, an
    // XML declaration first. Non-ASCII text is written as decimal character
    // references, so the text is pure ASCII. Empty when memory runs out.
    std::u16string ToString(bool indent, bool declaration) const;
    // ToString(true, true) written to the path as UTF-16 little endian
    // without a byte-order mark, replacing the file's whole content. False
    // on any failure (last error set); a read-only file is not written.
    bool SaveFile(std::u16string_view path) const;

private:
    template <class Ch> friend struct ZBXMLParser;
    friend class ZBXMLNode;

    // An element of a parsed document: its lists live in the arena.
    ZBXMLElement(ZBXMLElement* parent, ZBXMLDocument* doc);
    void MarkHeld();

    ZBXMLAttribute* FindAttribute(std::u16string_view name) const;
    ZBXMLAttribute* AddAttribute(std::u16string_view name, std::u16string_view value);
    void AppendAttribute(ZBXMLAttribute* attr); // throws, leaving the element as it was
    void BuildIndex();

    // Declared first so that it goes last, after every list that uses it.
    std::unique_ptr<ZBXMLDocument> m_document; // the root of a parse only
    ChildList m_children;                      // owned
    AttributeList m_attributes;                // owned, table order
    ZBXMLTextPiece* m_morePieces = nullptr;    // character data after the first piece
    // Lower-case name -> index in m_attributes; built only once an element
    // has more attributes than a linear search handles well.
    std::unique_ptr<std::unordered_map<std::u16string, size_t>> m_index;
};

} // namespace vel
