// The notify texts a host receives, in both layouts, with every text from
// the wire escaped so it cannot open or close an element.

#include "talk/NotifyXml.h"

#include <gtest/gtest.h>

using namespace vel;

TEST(NotifyXml, BothLayoutsWithEscapedTexts)
{
    using L = NotifyXml::Layout;
    struct Case
    {
        NotifyXml xml;
        std::string text;
    } cases[] = {
        {NotifyXml(0), "<Notify><command>0</command></Notify>"},
        {NotifyXml(0).Add("retcode", 403),
         "<Notify><command>0</command><PARAM><retcode>403</retcode></PARAM></Notify>"},
        {NotifyXml(32817).Add("callid", -5).Add("result", 252).Add("userid", "b<o>b&"),
         "<Notify><command>32817</command><PARAM><callid>-5</callid><result>252</result>"
         "<userid>b&lt;o&gt;b&amp;</userid></PARAM></Notify>"},
        {NotifyXml(33).Add("userid", ""),
         "<Notify><command>33</command><PARAM><userid></userid></PARAM></Notify>"},
        {NotifyXml(65, L::Lined)
             .Add("userfromid", "alice")
             .Add("type", 0)
             .Add("info", "\"quoted\" 'x'")
             .Add("filename", ""),
         "<Notify>\r\n<command>65</command>\r\n<PARAM>\r\n<userfromid>alice</userfromid>\r\n<type>0</"
         "type>\r\n"
         "<info>\"quoted\" 'x'</info>\r\n<filename/>\r\n</PARAM>\r\n</Notify>"},
        {NotifyXml(68, L::Lined), "<Notify>\r\n<command>68</command>\r\n<PARAM/>\r\n</Notify>"},
        // A lone lead byte of a double-byte code page before '<' must not
        // swallow it: escaping goes byte by byte.
        {NotifyXml(66, L::Lined).Add("info", "\x81<b>"),
         "<Notify>\r\n<command>66</command>\r\n<PARAM>\r\n<info>\x81&lt;b&gt;</info>\r\n</PARAM>\r\n</"
         "Notify>"},
        {NotifyXml(33).Add("userid", std::string("a\0b", 3)),
         std::string("<Notify><command>33</command><PARAM><userid>a\0b</userid></PARAM></Notify>", 73)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.xml.Text(), c.text);
}
