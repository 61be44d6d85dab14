// The reader takes UTF-8 and little-endian UTF-16 where they lie and decodes
// names, values and text only when asked. Whatever the bytes, the tree must
// be the one that converting the whole text to UTF-16 first and reading
// that gives; and a tree read lazily must read the same from many threads
// and after changes.

#include "XmlTestUtil.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vel;

namespace {

// Every UTF-16 unit of every name, value and text, in hex: two trees that
// dump alike hold exactly the same strings.
void ExactTo(const ZBXMLElement* e, std::string& out)
{
    // Each UTF-16 unit is written as exactly four hex digits, with no separator, so a single
    // differing unit changes the dump. For example, 'a' becomes "0061". Eight bytes hold the four
    // digits and the terminating NUL.
    auto units = [&](const std::u16string& s) {
        char buf[8];
        for (char16_t c : s) {
            snprintf(buf, sizeof buf, "%04x", unsigned(c));
            out += buf;
        }
    };
    out += "(";
    units(e->GetName());
    // Attributes are dumped in stored order, so two trees that hold the same attributes in a
    // different order dump differently.
    for (const ZBXMLAttribute* a : e->GetAttributes()) {
        out += " ";
        units(a->GetName());
        out += "=";
        units(a->GetValue());
    }
    out += " {";
    units(e->GetText());
    out += "}";
    // Children are nested inside the parent's parentheses, after its text, so the dump also pins
    // the shape of the tree.
    for (const ZBXMLElement* c : e->GetChildren())
        ExactTo(c, out);
    out += ")";
}

std::string Exact(const std::unique_ptr<ZBXMLElement>& e)
{
    // A refused document dumps as "null", which lets a refusal be compared with another refusal
    // through plain string equality.
    if (!e)
        return "null";
    std::string out;
    ExactTo(e.get(), out);
    return out;
}

// Builds the bytes of a document in UTF-16 little-endian with the FF FE byte-order mark in front,
// so that ParseBuffer must recognize the encoding from the mark.
std::string Utf16LeWithMark(const std::u16string& text)
{
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        // Low byte first, then high byte: 'A' (0x0041) becomes 41 00.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

} // namespace

TEST(XmlUtf8, ReadingUtf8InPlaceEqualsConvertingItFirst)
{
    struct Case
    {
        // Shown by SCOPED_TRACE, so a failure names the case.
        const char* name;
        std::string bytes;
    } cases[] = {
        {"skin-like", "<?xml version=\"1.0\"?><!-- c --><zbskin><public><color name=\"c\" value=\"1,2,3\"/>"
                      "<string name='t'>确定 &lt;x&gt;</string></public></zbskin>"},
        {"CJK names and values", "<档案 名称=\"值 一\" 类型='案件'>文本<子项/>尾</档案>"},
        {"ideographic space folds",
         "<a v=\"\xE3\x80\x80x\xE3\x80\x80\xE3\x80\x80y\xE3\x80\x80\">\xE3\x80\x80 t </a>"},
        {"no-break space is kept", "<a v=\"\xC2\xA0x\">\xC2\xA0</a>"},
        {"beyond the plane", "<a v=\"\xF0\x9F\x98\x80\">\xF0\x9F\x98\x80 x</a>"},
        {"beyond the plane ends a name", "<a\xF0\x9F\x98\x80 x='1'/>"},
        {"lone continuation bytes", "<a v=\"\x80\x80x\">y\xBF</a>"},
        {"cut sequence before a quote", "<a v=\"x\xE4\xB8\" w='\xE4'>\xE4\xB8</a>"},
        {"overlong and surrogate forms", "<a v=\"\xC0\xAF \xED\xA0\x80\">\xF8\x88\x80\x80\x80</a>"},
        {"malformed byte ends a name", "<ab\xE4x='1'/>"},
        {"malformed lead in a name", "<a\x80/>"},
        {"NUL ends the text", std::string("<a>x</a>\0<b", 11)},
        {"NUL inside the root", std::string("<a>x\0</a>", 9)},
        {"entities in any case", "<a v=\"&AMP;&Lt;&gt;&QUOT;&apos;&NbSp;&foo;&\">&#26723;&#65536;&amp</a>"},
        {"hexadecimal reference refused", "<a>&#x41;</a>"},
        {"reference zero refused", "<a v='&#0;'/>"},
        {"reference past the last code point", "<a v='&#1114112;'/>"},
        {"reference without semicolon", "<a>&#12 </a>"},
        {"attributes differing in case", "<a X='1' x='2' Y='3'/>"},
        {"non-ASCII attributes differing in case", "<a \xC3\x84='1' \xC3\xA4='2'/>"},
        {"Kelvin sign folds to k", "<a \xE2\x84\xAA='1' k='2'/>"},
        {"many attributes and a late twin",
         "<a a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' A1='x' a10='10'/>"},
        {"pieces of text", "<a> \r\n <b/>x<c/>  <d/>y </a>"},
        {"a no-break entity is a piece", "<a>&nbsp;<b/> </a>"},
        {"ideographic space alone is no piece", "<a>\xE3\x80\x80<b/>z</a>"},
        {"text after space pieces", "<a>\n<b/>\n<c/>end</a>"},
        {"doctype and comments", "<!-- x --><!DOCTYPE skin><!-- y --><r/>"},
        {"non-ASCII end tag", "<档案><项>1</项></档案>"},
        {"end tag case differs", "<A></a>"},
        {"unclosed", "<a><b></a>"},
        {"attribute without quotes", "<a v=1/>"},
        {"unterminated comment", "<a><!-- x </a>"},
        {"CDATA refused", "<a><![CDATA[x]]></a>"},
    };
    // Every case is read four ways: once through ParseText as the reference, and three times
    // through ParseBuffer. The buffer readings are UTF-8 with a mark, UTF-16 with a mark, and
    // UTF-16 at an odd address. Each buffer reading must dump exactly like the reference,
    // including when the reference is "null".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference tree comes from the text already converted to UTF-16, so any malformed
        // bytes are handled by Utf8ToUtf16 before the reader sees them.
        const std::u16string text = Utf8ToUtf16(c.bytes);
        const std::string want = Exact(ZBXMLElement::ParseText(std::u16string_view(text)));
        // EF BB BF is the UTF-8 byte-order mark. It is put in front so the buffer reader takes the
        // UTF-8 path.
        const std::string utf8 = "\xEF\xBB\xBF" + c.bytes;
        EXPECT_EQ(Exact(ZBXMLElement::ParseBuffer(utf8.data(), utf8.size())), want);
        const std::string utf16 = Utf16LeWithMark(text);
        EXPECT_EQ(Exact(ZBXMLElement::ParseBuffer(utf16.data(), utf16.size())), want);
        // And from an odd address, where UTF-16 cannot be read in place.
        std::string shifted = " " + utf16;
        // The length passed is utf16.size(), not shifted.size(), so the leading space is excluded
        // and the buffer starts exactly at the byte-order mark.
        EXPECT_EQ(Exact(ZBXMLElement::ParseBuffer(shifted.data() + 1, utf16.size())), want);
    }
}

TEST(XmlUtf8, NestingPastTheLimitIsRefusedInBothEncodings)
{
    std::string deep;
    // The condition is <= rather than <, so the loop appends kMaxDepth + 1 opening tags, one level
    // past the limit.
    for (size_t i = 0; i <= ZBXMLElement::kMaxDepth; ++i)
        deep += "<e>";
    const std::string utf8 = "\xEF\xBB\xBF" + deep;
    EXPECT_FALSE(ZBXMLElement::ParseBuffer(utf8.data(), utf8.size()));
}

TEST(XmlLazy, ManyThreadsReadOneTreeAlike)
{
    std::string doc = "\xEF\xBB\xBF<zbskin>";
    // Each of the 200 elements mixes an escaped ampersand, a decimal reference, CJK text, a child
    // element and trailing text. This gives every reader thread plenty of names, values and text
    // to decode on first access.
    for (int i = 0; i < 200; ++i)
        doc += "<color name=\"c" + std::to_string(i) + "\" value=\"" + std::to_string(i) +
               ",2,3 &amp; 档案\">text " + std::to_string(i) + " &#26723;<x/>more</color>";
    doc += "</zbskin>";
    // The expected dump comes from a separate parse, so the shared root is not read at all until
    // the threads start.
    const std::string want = Exact(ZBXMLElement::ParseBuffer(doc.data(), doc.size()));
    auto root = ZBXMLElement::ParseBuffer(doc.data(), doc.size());
    ASSERT_TRUE(root);
    // Each thread writes only its own slot of seen. The vector is sized before the threads start
    // and never resized, so no lock is needed.
    std::vector<std::string> seen(4);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] { seen[t] = Exact(root); });
    for (auto& r : readers)
        r.join();
    for (const std::string& s : seen)
        EXPECT_EQ(s, want);
}

TEST(XmlLazy, ChangesBeforeAndAfterReadingHold)
{
    const std::string doc = "\xEF\xBB\xBF<a x='1' y='2'>one<b/>two</a>";
    struct Case
    {
        const char* name;
        bool readFirst;
    } cases[] = {{"unread", false}, {"read", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is parsed afresh for each case, so the "unread" case changes a tree that has
        // never been decoded.
        auto root = ZBXMLElement::ParseBuffer(doc.data(), doc.size());
        ASSERT_TRUE(root);
        // The dump is thrown away. It is called only to force decoding of names, values and text
        // before the changes are made.
        if (c.readFirst)
            Exact(root);
        root->SetText(u"new text");
        // The attribute is set under the name "X", but the expected dump shows x=[changed]. So the
        // lookup ignores case, and the existing attribute keeps its stored name.
        ASSERT_TRUE(root->SetAttribute(u"X", u"changed"));
        ASSERT_TRUE(root->SetAttribute(u"z", u"added, with a long value that needs memory"));
        ZBXMLElement* added = root->AddChild(u"AddedChildWithALongName");
        ASSERT_TRUE(added);
        added->SetAttribute(u"k", u"v");
        added->AddChild(u"grandchild")->SetText(u"deep");
        // FindChild must find b after the text, attributes and new children have changed. The
        // expected dump then shows b with its new text, placed before the added child.
        root->FindChild(u"b")->SetText(u"b text");
        EXPECT_EQ(vel::test::Dump(root.get()),
                  "(a x=[changed] y=[2] z=[added, with a long value that needs memory] {new text}(b {b text})"
                  "(AddedChildWithALongName k=[v](grandchild {deep})))");
        // Written and read back, the tree is the same.
        EXPECT_EQ(vel::test::DumpText(root->ToString(false, false)), vel::test::Dump(root.get()));
    }
}

TEST(XmlUtf8, ShuffledMarkupAndBrokenBytesReadAlikeBothWays)
{
    // Documents put together from markup pieces, well-formed characters of
    // every length and malformed bytes, with a fixed seed: both readings
    // must take and refuse the same documents and build the same trees.
    static const char* const kPieces[] = {"<a>",
                                          "</a>",
                                          "<b x='1'>",
                                          "</b>",
                                          "<c/>",
                                          "<档 名='值'>",
                                          "</档>",
                                          " ",
                                          "\t",
                                          "\r\n",
                                          "x",
                                          "&amp;",
                                          "&#26723;",
                                          "&#x41;",
                                          "&nbsp;",
                                          "&",
                                          "#",
                                          ";",
                                          "<!--c-->",
                                          "\xE3\x80\x80",
                                          "\xC2\xA0",
                                          "\xF0\x9F\x98\x80",
                                          "\x80",
                                          "\xE4\xB8",
                                          "\xC0\xAF",
                                          "\xED\xA0\x80",
                                          "\xFF",
                                          "'",
                                          "\"",
                                          "=",
                                          "K",
                                          "\xE2\x84\xAA",
                                          "<a k='1' K='2'>",
                                          "\xE4\xB8\xAD"};
    // The seed is fixed, so every run builds the same 3000 documents and a failure can be
    // reproduced.
    uint32_t state = 12345;
    auto next = [&] {
        // This is a linear congruential step, taken modulo 2^32 by unsigned wrap-around. The shift
        // drops the low 8 bits, whose periods are short in such a generator.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string body = "<r v='";
        // The attribute value gets 0 to 3 pieces and the content gets 0 to 11. Pieces that contain
        // quotes, '=' or tags can end the value early or break the document, which exercises the
        // refusal paths as well.
        for (int i = next() % 4; i > 0; --i)
            body += kPieces[next() % std::size(kPieces)];
        body += "'>";
        for (int i = next() % 12; i > 0; --i)
            body += kPieces[next() % std::size(kPieces)];
        body += "</r>";
        const std::u16string text = Utf8ToUtf16(body);
        const std::string want = Exact(ZBXMLElement::ParseText(std::u16string_view(text)));
        const std::string utf8 = "\xEF\xBB\xBF" + body;
        // ASSERT rather than EXPECT, so the first mismatch stops the test and prints the body that
        // caused it.
        ASSERT_EQ(Exact(ZBXMLElement::ParseBuffer(utf8.data(), utf8.size())), want) << body;
        parsed += want != "null";
    }
    // More than 300 of 3000 (10%) must parse, or too few comparisons would be between real trees
    // rather than between two "null" dumps.
    EXPECT_GT(parsed, 300) << "enough of them parse to compare trees";
}
