// Where a redirect leads and whether the version check may follow it there.
#include <gtest/gtest.h>

#include "RedirectHop.h"

namespace
{
    struct ResolveCase
    {
        const char* location;
        const char* expected;
    };

    // gtest prints this for a failing parameter; quotes make leading spaces or an empty location
    // visible.
    void PrintTo (const ResolveCase& c, std::ostream* os) { *os << "'" << c.location << "'"; }

    class RedirectLocationTest : public ::testing::TestWithParam<ResolveCase> {};

    // The cases expect fragments dropped, as in "#s" giving the base itself, surrounding spaces
    // and a carriage return trimmed, and absolute URLs of any scheme returned unchanged, whatever
    // their case.
    TEST_P (RedirectLocationTest, ResolvesAgainstTheAnsweringAddress)
    {
        const auto& c = GetParam();
        EXPECT_EQ (halvex::resolveRedirectLocation ("http://a/b/c/d;p?q", c.location), juce::String (c.expected));
    }

    // RFC 3986's own examples (section 5.4), fragments dropped, and a few of our own.
    INSTANTIATE_TEST_SUITE_P (RedirectHop, RedirectLocationTest, ::testing::Values (
        ResolveCase { "g", "http://a/b/c/g" },
        ResolveCase { "./g", "http://a/b/c/g" },
        ResolveCase { "g/", "http://a/b/c/g/" },
        ResolveCase { "/g", "http://a/g" },
        ResolveCase { "//g", "http://g" },
        ResolveCase { "?y", "http://a/b/c/d;p?y" },
        ResolveCase { "g?y", "http://a/b/c/g?y" },
        ResolveCase { "#s", "http://a/b/c/d;p?q" },
        ResolveCase { "g#s", "http://a/b/c/g" },
        ResolveCase { ";x", "http://a/b/c/;x" },
        ResolveCase { "", "http://a/b/c/d;p?q" },
        ResolveCase { ".", "http://a/b/c/" },
        ResolveCase { "..", "http://a/b/" },
        ResolveCase { "../g", "http://a/b/g" },
        ResolveCase { "../..", "http://a/" },
        ResolveCase { "../../../g", "http://a/g" },
        ResolveCase { "/./g", "http://a/g" },
        ResolveCase { "g;x=1/../y", "http://a/b/c/y" },
        ResolveCase { "g.", "http://a/b/c/g." },
        ResolveCase { "  /g \r", "http://a/g" },
        ResolveCase { "https://other.example/x?y", "https://other.example/x?y" },
        ResolveCase { "HTTP://A/x", "HTTP://A/x" },
        ResolveCase { "ftp://a/x", "ftp://a/x" },
        ResolveCase { "javascript:alert(1)", "javascript:alert(1)" }));

    // With no path in the base, a relative reference starts at "/" and the base's query is
    // dropped; a network-path reference keeps only the base's scheme.
    TEST (RedirectHop, ARelativeLocationOnABareHostStartsAtTheRoot)
    {
        EXPECT_EQ (halvex::resolveRedirectLocation ("https://a", "g"), "https://a/g");
        EXPECT_EQ (halvex::resolveRedirectLocation ("https://a?q", "g"), "https://a/g");
        EXPECT_EQ (halvex::resolveRedirectLocation ("https://a", "//b/c"), "https://b/c");
    }

    //==============================================================================
    struct HopCase
    {
        // URL the check has just fetched from.
        const char* from;
        // URL the redirect points to.
        const char* to;
        // Whether the check may follow this hop.
        bool allowed;
    };

    void PrintTo (const HopCase& c, std::ostream* os) { *os << "'" << c.from << "' -> '" << c.to << "'"; }

    class RedirectHopTest : public ::testing::TestWithParam<HopCase> {};

    // Each case checks the from and to pair in that order; swapping them would change which side
    // the https rule applies to.
    TEST_P (RedirectHopTest, StaysOnTheWebAndNeverStepsDownFromHttps)
    {
        const auto& c = GetParam();
        EXPECT_EQ (halvex::isAllowedRedirectHop (c.from, c.to), c.allowed);
    }

    // The table expects a hop allowed only to http or https with a host, with schemes compared
    // regardless of case. A hop may move between hosts and from http up to https, but any hop from
    // https to http is refused.
    INSTANTIATE_TEST_SUITE_P (RedirectHop, RedirectHopTest, ::testing::Values (
        HopCase { "https://www.quillax.example/a", "https://quillax.example/b", true },
        HopCase { "https://www.quillax.example/a", "HTTPS://www.quillax.example/b", true },
        HopCase { "http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true },
        HopCase { "http://127.0.0.1:8080/a", "https://www.quillax.example/b", true },
        HopCase { "https://www.quillax.example/a", "http://www.quillax.example/b", false },
        HopCase { "HTTPS://www.quillax.example/a", "http://www.quillax.example/b", false },
        HopCase { "https://www.quillax.example/a", "HTTP://www.quillax.example/b", false },
        HopCase { "https://www.quillax.example/a", "ftp://www.quillax.example/b", false },
        HopCase { "http://127.0.0.1:8080/a", "ftp://127.0.0.1:21/", false },
        HopCase { "http://127.0.0.1:8080/a", "file:///etc/passwd", false },
        HopCase { "http://127.0.0.1:8080/a", "gopher://127.0.0.1:70/", false },
        HopCase { "http://127.0.0.1:8080/a", "dict://127.0.0.1:2628/", false },
        HopCase { "http://127.0.0.1:8080/a", "javascript:alert(1)", false },
        HopCase { "http://127.0.0.1:8080/a", "data:text/plain,0.9.0", false },
        HopCase { "https://www.quillax.example/a", "https://", false },
        HopCase { "https://www.quillax.example/a", "", false }));
}
