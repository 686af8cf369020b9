/*
 * Checks how UpdateChecker reads version text and compares it with the product version, which
 * download addresses it keeps, and what it publishes after a check that fails. The version rows
 * are built from the product's own components through the versions helpers, so each row keeps its
 * meaning whatever the project version is. Each row gives the components parseVersion must return
 * and whether isNewerThanProduct must answer true. The address rows run against one checker set up
 * for a site with a www host and a bare host.
 */
#include "ProductVersions.h"
#include "UpdateChecker.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
    namespace versions = halvex::test::versions;

    // One table row: the expected components and the newer flag are checked together against the
    // same text.
    struct VersionCase
    {
        // Becomes the gtest test name through the instantiation lambda, so it must be an
        // identifier and unique among the rows.
        const char* name;
        juce::String text;
        // Rows with up to four components expect zero padding to four; the five-component row
        // expects all five kept.
        std::vector<int> components;
        bool newer;
    };

    // gtest finds this overload by argument-dependent lookup and uses it when it prints a failing
    // parameter.
    void PrintTo (const VersionCase& c, std::ostream* os)
    {
        // White space shown as '_' keeps the test names printable.
        *os << "'" << c.text.replaceCharacters (" \t", "__") << "'";
    }

    class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};

    TEST_P (VersionTextTest, ReadsComponentsAndComparesWithTheProductVersion)
    {
        // Streaming c.text after each expectation puts the input text into the failure message.
        const auto& c = GetParam();
        EXPECT_EQ (UpdateChecker::parseVersion (c.text), c.components) << c.text;
        EXPECT_EQ (UpdateChecker::isNewerThanProduct (c.text), c.newer) << c.text;
    }

    // Texts placed around the product version, so that each row holds whatever it is: for 0.3.0,
    // nextMinor is "0.4.0", betaSuffixRaisesThePatch "0.3.0-beta2" and previous "0.2.9".
    std::vector<VersionCase> versionTextCases()
    {
        // Rows index p[0] to p[3], so the product version must parse to at least four components.
        const auto p = versions::productComponents();
        const auto withComponents = [] (const char* name, const juce::String& text, bool newer)
        {
            // Plain rows take their expected components from the helper's reading of the same
            // text.
            return VersionCase { name, text, versions::componentsOf (text), newer };
        };

        // For product 0.3.0, betaSuffixRaisesThePatch reads "0.3.0-beta2" as patch 0*10+2, giving
        // {0,3,2,0}, which is newer. nextMajorWithAnEmptyPiece turns "1..0" into {1,0,0,0}, so an
        // empty piece counts as 0. saturatedMajor expects a major beyond int range to clamp to
        // INT_MAX. The five-component row is not newer, so only the first four components take
        // part in the comparison.
        std::vector<VersionCase> cases {
            withComponents ("nextMinor", versions::nextMinor(), true),
            withComponents ("nextMajor", versions::nextMajor(), true),
            VersionCase { "nextPatchWithV", "v" + versions::nextPatch(), versions::componentsOf (versions::nextPatch()), true },
            withComponents ("nextFourthComponent", versions::nextFourth(), true),
            withComponents ("same", versions::product(), false),
            withComponents ("majorAndMinorOnly", juce::String (p[0]) + "." + juce::String (p[1]), false),
            VersionCase { "sameWithCapitalV", "V" + versions::product(), p, false },
            withComponents ("sameWithTrailingZero", versions::product() + ".0", false),
            // The digits of "<patch>-beta2" read as one number: a greater patch.
            VersionCase { "betaSuffixRaisesThePatch", versions::textOf ({ p[0], p[1], p[2] }) + "-beta2",
                          { p[0], p[1], p[2] * 10 + 2, 0 }, true },
            VersionCase { "nextMajorWithAnEmptyPiece", juce::String (p[0] + 1) + "..0", { p[0] + 1, 0, 0, 0 }, true },
            VersionCase { "nextMinorAmidWhiteSpace", "  " + juce::String (p[0]) + "." + juce::String (p[1] + 1) + " \t",
                          { p[0], p[1] + 1, 0, 0 }, true },
            VersionCase { "nextMinorAmidLetters", "build-" + juce::String (p[0]) + "." + juce::String (p[1] + 1) + "-final",
                          { p[0], p[1] + 1, 0, 0 }, true },
            VersionCase { "empty", "", { 0, 0, 0, 0 }, false },
            VersionCase { "onlyADot", ".", { 0, 0, 0, 0 }, false },
            VersionCase { "fifthComponentNeverCompared", versions::textOf ({ p[0], p[1], p[2], p[3], 9 }),
                          { p[0], p[1], p[2], p[3], 9 }, false },
            VersionCase { "saturatedMajor", "99999999999.1", { INT_MAX, 1, 0, 0 }, true }
        };

        // Rows for older versions where the product version has them.
        if (const auto previous = versions::previous(); previous.isNotEmpty())
            cases.push_back (withComponents ("previous", previous, false));

        // Expected not newer, although some later components are greater than the product's.
        if (const auto older = versions::olderWithGreaterLaterComponents(); older.isNotEmpty())
            cases.push_back (withComponents ("olderWithGreaterLaterComponents", older, false));

        return cases;
    }

    // ValuesIn builds the rows once, when the suite is registered, and the lambda names each test
    // after the row's name field.
    INSTANTIATE_TEST_SUITE_P (UpdateCheckerVersion, VersionTextTest, ::testing::ValuesIn (versionTextCases()),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    TEST (UpdateCheckerVersion, HundredThousandDigitsSaturateQuickly)
    {
        // A run of 100000 nines must clamp to INT_MAX rather than overflow.
        const auto digits = juce::String::repeatedString ("9", 100000);
        EXPECT_EQ (UpdateChecker::parseVersion (digits + ".1"), (std::vector<int> { INT_MAX, 1, 0, 0 }));
        // With no dot the whole text is the major component, and INT_MAX is greater than any
        // product major.
        EXPECT_TRUE (UpdateChecker::isNewerThanProduct (digits));
    }

    // One version for the whole build: the project's VERSION, which the VST3 factory reports to
    // hosts and against which the check compares (the about page and the notices show it too).
    TEST (UpdateCheckerVersion, TheProductVersionIsTheProjectVersion)
    {
        // STREQ compares the text, so the checker's constant, the JUCE version string and the
        // build macro must all spell the version the same way.
        EXPECT_STREQ (UpdateChecker::productVersion, HALVEX_PROJECT_VERSION);
        EXPECT_STREQ (JucePlugin_VersionString, HALVEX_PROJECT_VERSION);

        EXPECT_FALSE (UpdateChecker::isNewerThanProduct (HALVEX_PROJECT_VERSION));
        // The literals join at compile time into "v" followed by the version, so a leading
        // lower-case v must be skipped.
        EXPECT_FALSE (UpdateChecker::isNewerThanProduct ("v" HALVEX_PROJECT_VERSION));

        // parseVersion pads the result to four components, so project[0] to project[3] exist
        // below.
        const auto project = UpdateChecker::parseVersion (HALVEX_PROJECT_VERSION);

        for (size_t i = 0; i < 4; ++i)
        {
            juce::StringArray raised;
            for (size_t k = 0; k < 4; ++k)
                raised.add (juce::String (project[k] + (k == i ? 1 : 0)));

            EXPECT_TRUE (UpdateChecker::isNewerThanProduct (raised.joinIntoString ("."))) << raised.joinIntoString (".");
        }
    }

    //==============================================================================
    struct DownloadAddressCase
    {
        const char* url;
        bool accepted;
    };

    void PrintTo (const DownloadAddressCase& c, std::ostream* os) { *os << "'" << c.url << "'"; }

    class DownloadAddressTest : public ::testing::TestWithParam<DownloadAddressCase> {};

    TEST_P (DownloadAddressTest, AcceptsOnlyTheMakersSite)
    {
        // The first argument's host, followed by /plugins/halvex, is the fallback the rule returns
        // when it refuses an address.
        const UpdateChecker checker (UpdateSiteAddresses::forSite ("https://www.quillax.example", "https://quillax.example"));
        const auto& c = GetParam();
        const auto url = juce::String::fromUTF8 (c.url);
        // An accepted address must come back unchanged, and a refused one must be replaced by the
        // fallback page.
        const auto expected = c.accepted ? url : juce::String ("https://www.quillax.example/plugins/halvex");
        EXPECT_EQ (checker.applyDownloadAddressRule (url), expected) << c.url;
    }

    // In these rows only https on the exact www or bare host is kept. Host matching is
    // case-sensitive, so the uppercase host is refused, as are longer names and suffixed hosts.
    // Quotes, backquotes, backslashes, angle brackets, braces, pipes, carets, white space, control
    // bytes, non-ASCII bytes and malformed percent escapes are refused. Well-formed escapes and
    // ordinary URL punctuation are kept.
    INSTANTIATE_TEST_SUITE_P (UpdateCheckerVersion, DownloadAddressTest, ::testing::Values (
        DownloadAddressCase { "https://www.quillax.example/downloads", true },
        DownloadAddressCase { "https://www.quillax.example", true },
        DownloadAddressCase { "https://quillax.example/halvex/Halvex-0.4.0.zip", true },
        DownloadAddressCase { "https://quillax.example", true },
        DownloadAddressCase { "https://www.quillax.example.attacker.example/downloads", false },
        DownloadAddressCase { "https://www.quillax.examplex", false },
        DownloadAddressCase { "https://WWW.QUILLAX.EXAMPLE/downloads", false },
        DownloadAddressCase { "http://www.quillax.example/downloads", false },
        DownloadAddressCase { "", false },
        DownloadAddressCase { "/downloads", false },
        DownloadAddressCase { "javascript:alert(1)", false },
        // Text a shell or the desktop's opener could read as more than an address.
        DownloadAddressCase { "https://www.quillax.example/dl\" $(touch owned) \"", false },
        DownloadAddressCase { "https://www.quillax.example/dl\"x", false },
        DownloadAddressCase { "https://www.quillax.example/dl/it's", false },
        DownloadAddressCase { "https://www.quillax.example/dl/`reboot`", false },
        DownloadAddressCase { "https://www.quillax.example/dl\\x", false },
        DownloadAddressCase { "https://www.quillax.example/dl/<x>", false },
        DownloadAddressCase { "https://www.quillax.example/dl/${IFS}", false },
        DownloadAddressCase { "https://www.quillax.example/dl|x", false },
        DownloadAddressCase { "https://www.quillax.example/dl^x", false },
        DownloadAddressCase { "https://www.quillax.example/dl x", false },
        DownloadAddressCase { "https://www.quillax.example/dl\tx", false },
        DownloadAddressCase { "https://www.quillax.example/dl\nx", false },
        DownloadAddressCase { "https://www.quillax.example/dl\x01x", false },
        DownloadAddressCase { "https://www.quillax.example/dl\x7f", false },
        DownloadAddressCase { "https://quillax.example/dl/\xc3\xa9t\xc3\xa9", false },
        DownloadAddressCase { "https://www.quillax.example/dl%2", false },
        DownloadAddressCase { "https://www.quillax.example/dl%zz", false },
        DownloadAddressCase { "https://www.quillax.example/dl/Halvex%200.4%2Ezip", true },
        DownloadAddressCase { "https://www.quillax.example/a-b._~c?d=e&f=(g)*h+i,j;k!l$m@n:o#p[q]", true },
        // Nothing here a rule on characters can refuse; the launcher never lets a shell read it.
        DownloadAddressCase { "https://www.quillax.example/dl/$(reboot)", true }));

    //==============================================================================
    TEST (UpdateCheckerVersion, FailedCheckKeepsThePublishedAnswerAndCounts)
    {
        UpdateChecker checker (UpdateSiteAddresses::forSite ("https://www.quillax.example", "https://quillax.example"));

        // In these calls the third argument sets lastCheckFailed and the fourth sets
        // updateAvailable.
        checker.publishResult (versions::nextMinor(), "https://www.quillax.example/dl", false, true);
        // The failed publish sets lastCheckFailed but keeps the earlier version, address and
        // availability, and the sequence still moves to 2.
        checker.publishResult ("", "", true, true);

        const auto r = checker.getResult();
        EXPECT_TRUE (r.lastCheckFailed);
        EXPECT_TRUE (r.updateAvailable);
        EXPECT_EQ (r.latestVersion, versions::nextMinor());
        EXPECT_EQ (r.downloadUrl, "https://www.quillax.example/dl");
        EXPECT_EQ (r.resultSequence, 2);

        // A successful publish replaces the version and clears both flags.
        checker.publishResult (versions::product(), "https://www.quillax.example/dl2", false, false);
        const auto republished = checker.getResult();
        EXPECT_FALSE (republished.lastCheckFailed);
        EXPECT_FALSE (republished.updateAvailable);
        EXPECT_EQ (republished.latestVersion, versions::product());
        // Unlike the failed publish before it, this third publish leaves resultSequence at 2.
        EXPECT_EQ (republished.resultSequence, 2);
    }
}
