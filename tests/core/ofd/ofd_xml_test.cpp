/*
 * Exercises the OFD XML parser through its C interface: each test parses a text, then reads the
 * tree back through the name, attribute, text and child walkers, or checks that a refused text
 * gives no tree and an error naming the reason. A shape string built by walking the tree lets one
 * string compare a whole parse result. Further tests cover matching elements by the OFD namespace,
 * the check for parts that prefix and namespace matching read differently, and the per-part
 * limits. The last test covers budgets, whose held memory and parsed totals are shared by every
 * tree parsed against them until restarted.
 */
#include "hostile_packages.h"
#include "ofd_test_document.h"
#include "core/ofd/ofd_xml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qel::test::repeat;

namespace {

// Deleter that makes Tree release a root through ofd_drop_xml on scope exit or reset, which the
// budget test relies on to give memory back.
struct TreeDropper {
    void operator()(ofd_xml *root) const { ofd_drop_xml(root); }
};
using Tree = std::unique_ptr<ofd_xml, TreeDropper>;

struct Parsed {
    Tree root;
    std::string error;
};

Parsed parse(const std::string &text, ofd_xml_budget *budget = nullptr)
{
    // The parser writes its message here and it is copied into Parsed.error; a refusal is
    // recognised by the null root, not by the message.
    char error[256];
    // With a null budget the part is parsed on its own; the budget test passes one so that several
    // parses count against the same limits.
    Tree root(ofd_test_parse_xml(text.data(), text.size(), budget, error));
    return {std::move(root), error};
}

// name{att=value,...}"text"(child child ...) for the attributes named.
std::string shape_of(ofd_xml *item, const std::vector<std::string> &atts)
{
    // For <a x="1" y='2'>t<b/>u<c>v</c></a> with atts {x, y} this builds a{x=1,y=2}"t"(b c"v");
    // attributes follow the order of atts, not of the text, and absent ones leave no trace.
    std::string out = ofd_xml_name(item);
    std::string list;
    for (const std::string &name : atts)
        if (const char *value = ofd_xml_att(item, name.c_str()))
            list += (list.empty() ? "" : ",") + name + "=" + value;
    if (!list.empty())
        out += "{" + list + "}";
    if (const char *text = ofd_xml_text(item))
        out += "\"" + std::string(text) + "\"";
    std::string children;
    // Children are rendered depth first in sibling order with the same attribute list, so a nested
    // tree becomes one nested string.
    for (ofd_xml *child = ofd_xml_down(item); child; child = ofd_xml_next(child)) {
        if (!children.empty())
            children += ' ';
        children += shape_of(child, atts);
    }
    if (!children.empty())
        out += "(" + children + ")";
    return out;
}

void expect_refused(const std::string &text, const std::string &error)
{
    Parsed parsed = parse(text);
    // Both must hold: no tree at all, and the expected phrase somewhere in the message, which is
    // printed on failure.
    EXPECT_EQ(parsed.root, nullptr);
    EXPECT_NE(parsed.error.find(error), std::string::npos) << parsed.error;
}

std::string nested(int depth)
{
    // nested(3) gives <a><a><a></a></a></a>, a chain of elements exactly depth deep.
    return repeat("<a>", depth) + repeat("</a>", depth);
}

} // namespace

TEST(OfdXml, ReadsElementsAttributesAndTheirFirstText)
{
    // Listing xmlns:x makes a namespace declaration show up in the shape like any other attribute.
    const std::vector<std::string> atts = {"x", "y", "v", "xmlns:x"};
    struct Case {
        std::string text, shape;
    } cases[] = {
        {"<a/>", "a"},
        {"<?xml version=\"1.0\"?><!-- c --><a x=\"1\" y='2'>t<b/>u<c>v</c></a>", "a{x=1,y=2}\"t\"(b c\"v\")"},
        {"<x:OFD xmlns:x=\"u\"><x:DocBody/></x:OFD>", "x:OFD{xmlns:x=u}(x:DocBody)"},
        {"<a v=\"&lt;&amp;&#x41;&#66;&quot;&apos;&gt;\">&#x4E2D;&#x10000;</a>",
         "a{v=<&AB\"'>}\"\xe4\xb8\xad\xf0\x90\x80\x80\""},
        // Whitespace-only text is dropped, other text kept as written.
        {"<a> <b/> </a>", "a(b)"},
        {"<a>\n x \n</a>", "a\"\n x \n\""},
        {"<a v=\"\"/>", "a{v=}"},
        // Markup other than CDATA ends a text; a text after a child element is not the element's.
        {"<a><!--c-->x<!--d-->y</a>", "a\"x\""},
        {"<a><b/>x</a>", "a(b)"},
        // CDATA is text as it stands, joined with the text around it.
        {"<a><![CDATA[<b>&amp;]]>z&lt;<![CDATA[]]>y<?pi?>w</a>", "a\"<b>&amp;z<y\""},
        {"<a> <![CDATA[ ]]>\n<b/><![CDATA[x]]></a>", "a(b)"},
        {"<a><![CDATA[]]]]><![CDATA[>]]></a>", "a\"]]>\""},
        {"<a>&#32;<b/></a>", "a(b)"},
        {"<!DOCTYPE a [<!ELEMENT a ANY><!ATTLIST a x CDATA \"]>\">]><a/>", "a"},
        {"\xef\xbb\xbf<a/>", "a"},
        {std::string("<a/>\0garbage", 12), "a"},
        {" \r\n<a></a >\n", "a"},
        {nested(OFD_XML_MAX_DEPTH), "a(" + shape_of(parse(nested(OFD_XML_MAX_DEPTH - 1)).root.get(), {}) + ")"},
    };
    // The twelve-byte case carries a NUL and more bytes after the root. The last case parses a
    // chain at the maximum depth and expects it to wrap the shape of a chain one shorter, so the
    // deepest accepted tree is compared whole.
    for (const Case &c : cases) {
        // Only the first 80 characters are traced, since the depth case is long.
        SCOPED_TRACE(c.text.substr(0, 80));
        Parsed parsed = parse(c.text);
        ASSERT_NE(parsed.root, nullptr) << parsed.error;
        EXPECT_EQ(shape_of(parsed.root.get(), atts), c.shape);
    }
}

// An empty end tag used to close the parser's own top node, which was then
// freed twice.
TEST(OfdXml, RefusesMalformedText)
{
    // Each error is a phrase looked for within the parser's message, so a case passes whatever
    // else the message says.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"</>", "bad end tag"},
        {"<a/></>", "bad end tag"},
        {"<a/></", "bad end tag"},
        {"<a></>", "bad end tag"},
        {"<a/></a>", "bad end tag"},
        {"<a></b>", "does not match"},
        {"<a><b></a></b>", "does not match"},
        {"<a>", "unclosed element"},
        {"", "without a root element"},
        {"<!-- only -->", "without a root element"},
        {"<a/><b/>", "a second root element"},
        {"x<a/>", "text outside the root element"},
        {"<a/>x", "text outside the root element"},
        {"<>", "name expected"},
        {"< a/>", "name expected"},
        {"<a x=\"1\" x=\"2\"/>", "repeated attribute"},
        {"<a x=1/>", "quoted value expected"},
        {"<a x/>", "'=' expected"},
        {"<a x=\"<\"/>", "bad attribute value"},
        {"<a x=\"1/>", "bad attribute value"},
        {"<a>&unknown;</a>", "unknown entity"},
        {"<a>& b</a>", "unknown entity"},
        {"<a x=\"&amp\"/>", "entity"},
        {"<a>&#0;</a>", "bad character reference"},
        {"<a>&#xD800;</a>", "bad character reference"},
        {"<a>&#x110000;</a>", "bad character reference"},
        {"<a>&#x;</a>", "bad character reference"},
        {"<a>\x01</a>", "not UTF-8 text"},
        {"<a>\xc0\x80</a>", "not UTF-8 text"},
        {"<a>\xed\xa0\x80</a>", "not UTF-8 text"},
        {"<a>\xe4\xb8</a>", "not UTF-8 text"},
        {"<a><!-- open</a>", "unterminated markup"},
        {"<a><![CDATA[x</a>", "unterminated markup"},
        {"<![CDATA[x]]><a/>", "CDATA outside the root element"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "unknown entity"},
        {"<!DOCTYPE a [", "unterminated declaration"},
        {"<a/><!DOCTYPE a>", "declaration after the root element"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        expect_refused(c.text, c.error);
    }
}

// Each element's local name, marked "+" when it is that element of the OFD
// namespace, in document order.
std::string ofd_names(ofd_xml *item)
{
    // With no colon, find returns npos and npos + 1 wraps to 0, so the whole name is local:
    // ofd:DocBody and DocBody both give DocBody.
    const std::string name = ofd_xml_name(item);
    const std::string local = name.substr(name.find(':') + 1);
    // The lookup always asks for the "ofd:" form, so the mark shows how ofd_xml_is resolves it:
    // x:OFD bound to the OFD namespace gets "+", an undeclared unprefixed OFD gets "-".
    std::string out = local + (ofd_xml_is(item, ("ofd:" + local).c_str()) ? "+" : "-");
    for (ofd_xml *child = ofd_xml_down(item); child; child = ofd_xml_next(child))
        out += ' ' + ofd_names(child);
    return out;
}

const std::string kNs = "http://www.ofdspec.org/2016";

// Elements are OFD elements by their namespace, whatever prefix binds it.
TEST(OfdXml, MatchesElementsByNamespaceNotByPrefix)
{
    struct Case {
        std::string text, names;
    } cases[] = {
        {"<ofd:OFD xmlns:ofd=\"" + kNs + "\"><ofd:DocBody/></ofd:OFD>", "OFD+ DocBody+"},
        {"<x:OFD xmlns:x=\"" + kNs + "\"><x:DocBody/></x:OFD>", "OFD+ DocBody+"},
        {"<OFD xmlns=\"" + kNs + "\"><DocBody/></OFD>", "OFD+ DocBody+"},
        // Written without the declaration, as some producers do.
        {"<ofd:OFD><ofd:DocBody/></ofd:OFD>", "OFD+ DocBody+"},
        {"<OFD><DocBody/></OFD>", "OFD- DocBody-"},
        // Declarations hold for the element and what it holds, no further.
        {"<x:OFD xmlns:x=\"" + kNs + "\"><y:A xmlns:y=\"other\"><B xmlns=\"" + kNs +
             "\"><C/></B></y:A><D xmlns=\"\"/>"
             "<x:E/></x:OFD>",
         "OFD+ A- B+ C+ D- E+"},
        {"<OFD xmlns=\"" + kNs + "\"><x:A xmlns:x=\"" + kNs + "\"/><A xmlns=\"other\"/><B/></OFD>", "OFD+ A+ A- B+"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = parse(c.text);
        ASSERT_NE(parsed.root, nullptr) << parsed.error;
        EXPECT_EQ(ofd_names(parsed.root.get()), c.names);
    }
}

// A reader that matches the prefix "ofd" reads the first parts otherwise
// than one that matches the namespace: an "ofd:" element of another
// namespace, or OFD elements under another prefix beside "ofd:" ones. Parts
// written one way throughout read alike, or not at all by prefix.
TEST(OfdXml, KnowsAPartThatPrefixAndNamespaceReadTwoWays)
{
    // Texts that both ways of matching read alike: an element of another namespace beside ofd:
    // ones does not count, nor does ofd: written without any declaration.
    const std::string one_way[] = {
        "<ofd:OFD xmlns:ofd=\"" + kNs + "\"><ofd:DocBody/><x:Ext xmlns:x=\"other\"/></ofd:OFD>",
        "<x:OFD xmlns:x=\"" + kNs + "\"><x:DocBody/></x:OFD>",
        "<OFD xmlns=\"" + kNs + "\"><DocBody/></OFD>",
        "<ofd:OFD><ofd:DocBody/></ofd:OFD>",
    };
    for (const std::string &text : one_way) {
        SCOPED_TRACE(text);
        Parsed parsed = parse(text);
        ASSERT_NE(parsed.root, nullptr);
        EXPECT_FALSE(ofd_xml_read_two_ways(parsed.root.get()));
    }
    // In each of these, prefix and namespace disagree on at least one element: ofd bound
    // elsewhere, OFD elements under a second prefix or the default namespace beside ofd:, or ofd:
    // rebound under another root prefix.
    for (const std::string &text : std::vector<std::string>{
             "<ofd:OFD xmlns:ofd=\"other\"/>",
             "<ofd:OFD xmlns:ofd=\"" + kNs + "\"><x:DocBody xmlns:x=\"" + kNs + "\"/></ofd:OFD>",
             "<ofd:OFD xmlns:ofd=\"" + kNs + "\"><DocBody xmlns=\"" + kNs + "\"/></ofd:OFD>",
             "<OFD xmlns=\"" + kNs + "\"><ofd:DocBody/></OFD>",
             "<x:OFD xmlns:x=\"" + kNs + "\"><ofd:DocBody xmlns:ofd=\"other\"/></x:OFD>",
         }) {
        SCOPED_TRACE(text);
        Parsed parsed = parse(text);
        ASSERT_NE(parsed.root, nullptr);
        EXPECT_TRUE(ofd_xml_read_two_ways(parsed.root.get()));
    }
}

TEST(OfdXml, RefusesAPartBeyondItsLimitsWhileReadingIt)
{
    std::string names;
    // The loop runs 65537 times, n0 to n65536, each a distinct element name.
    for (int i = 0; i <= 1 << 16; i++)
        names += "<n" + std::to_string(i) + "/>";
    std::string attributes;
    // One attribute over the limit; wide below holds exactly the limit, so only the size of the
    // tree can refuse it.
    for (int i = 0; i <= OFD_XML_MAX_ATTRIBUTES; i++)
        attributes += " a" + std::to_string(i) + "=\"\"";
    // Each element of 256 empty attributes costs the tree about 4.4 KB for
    // its 1.5 KB of text.
    std::string wide;
    for (int i = 0; i < OFD_XML_MAX_ATTRIBUTES; i++)
        wide += " a" + std::to_string(i) + "=\"\"";
    // The depth case without end tags, 8 << 20 open tags, must be refused for its depth and not as
    // unclosed. The elements case counts r too, so it is one element over. The size case adds
    // seven bytes of tags to a body of the full size.
    struct Case {
        const char *what;
        std::string text, error;
    } cases[] = {
        {"depth", nested(OFD_XML_MAX_DEPTH + 1), "nested too deeply"},
        {"depth without end", repeat("<a>", 8 << 20), "nested too deeply"},
        {"elements", "<r>" + repeat("<a/>", OFD_XML_MAX_ELEMENTS) + "</r>", "too many elements"},
        {"attributes", "<a" + attributes + "/>", "too many attributes"},
        {"names", "<r>" + names + "</r>", "too many distinct names"},
        {"tree", "<r>" + repeat("<e" + wide + "/>", 16000) + "</r>", "XML tree too large"},
        {"size", "<a>" + std::string(OFD_XML_MAX_SIZE, ' ') + "</a>", "XML part too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.text, c.error);
    }
}

TEST(OfdXml, TreesOfOneBudgetShareItsLimits)
{
    // A zeroed budget starts with nothing held; held grows with each live tree of this budget and
    // shrinks as trees are dropped.
    ofd_xml_budget budget = {};
    std::string wide;
    for (int i = 0; i < 200; i++)
        wide += " a" + std::to_string(i) + "=\"\"";
    // About 48 MB of tree each: three at once exceed what a budget holds.
    std::string big = "<r>" + repeat("<e" + wide + "/>", 14000) + "</r>";
    Parsed first = parse(big, &budget);
    Parsed second = parse(big, &budget);
    ASSERT_NE(first.root, nullptr) << first.error;
    ASSERT_NE(second.root, nullptr) << second.error;
    // Taken after two trees, so the refused third can be shown to give back all it took while
    // reading.
    size_t held = budget.held;
    Parsed third = parse(big, &budget);
    EXPECT_EQ(third.root, nullptr);
    EXPECT_NE(third.error.find("memory budget"), std::string::npos) << third.error;
    EXPECT_EQ(budget.held, held);
    // Dropping one tree returns its share, and the same text then fits again.
    first.root.reset();
    Parsed again = parse(big, &budget);
    EXPECT_NE(again.root, nullptr) << again.error;
    second.root.reset();
    again.root.reset();
    EXPECT_EQ(budget.held, 0u);

    // What a piece of work parses adds up across parts until it restarts.
    ofd_xml_budget work = {};
    // With r this is exactly OFD_XML_MAX_ELEMENTS elements, the most one part may hold.
    std::string elements = "<r>" + repeat("<a/>", OFD_XML_MAX_ELEMENTS - 1) + "</r>";
    // Each parse adds its elements to the parsed total. Its tree is dropped at the end of the
    // statement, yet the count stays, so after this many parses the next one is refused.
    for (int i = 0; i < OFD_XML_MAX_PARSED_ELEMENTS / OFD_XML_MAX_ELEMENTS; i++)
        EXPECT_NE(parse(elements, &work).root, nullptr);
    Parsed over = parse(elements, &work);
    EXPECT_EQ(over.root, nullptr);
    EXPECT_NE(over.error.find("budget"), std::string::npos) << over.error;
    // Restarting clears the parsed totals, so the same text parses again.
    ofd_xml_budget_restart(&work);
    EXPECT_NE(parse(elements, &work).root, nullptr);

    // The seven bytes of <a> and </a> bring each text to exactly OFD_XML_MAX_SIZE.
    std::string spaces = "<a>" + std::string(OFD_XML_MAX_SIZE - 7, ' ') + "</a>";
    ofd_xml_budget_restart(&work);
    for (int i = 0; i < OFD_XML_MAX_PARSED_SIZE / OFD_XML_MAX_SIZE; i++)
        EXPECT_NE(parse(spaces, &work).root, nullptr);
    // Once the parsed size total is spent, even a four-byte part is refused, although no tree is
    // held.
    EXPECT_EQ(parse("<a/>", &work).root, nullptr);
    EXPECT_EQ(work.held, 0u);
}
