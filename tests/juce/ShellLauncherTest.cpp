// The desktop seam: which addresses may reach the browser, and that a replaced launcher sees
// exactly what would have been opened.
#include <gtest/gtest.h>

#include "ShellLauncher.h"

namespace
{
struct AddressCase
{
    const char* address;
    bool opens;
};

class ShellLauncherAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P (ShellLauncherAddress, OnlyHttpAndHttpsReachTheBrowser)
{
    juce::StringArray opened;
    halvex::platform::ScopedShellLauncher recorder ({ {}, [&] (const juce::URL& url) { opened.add (url.toString (true)); } });

    const auto& c = GetParam();
    EXPECT_EQ (halvex::platform::openWebAddress (c.address), c.opens);
    EXPECT_EQ (opened.size(), c.opens ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Table, ShellLauncherAddress, ::testing::Values (
    AddressCase { "https://www.quillax.example", true },
    AddressCase { "http://127.0.0.1:8080/halvex", true },
    AddressCase { "HTTPS://QUILLAX.EXAMPLE/x", true },
    AddressCase { "file:///etc/passwd", false },
    AddressCase { "javascript:alert(1)", false },
    AddressCase { "/usr/bin/xterm", false },
    AddressCase { "ftp://quillax.example/x", false },
    AddressCase { "https://", false },
    AddressCase { "", false }));

TEST (ShellLauncher, RevealGoesToTheReplacementAndTheOldLauncherComesBack)
{
    juce::Array<juce::File> outer, inner;
    halvex::platform::ScopedShellLauncher first ({ [&] (const juce::File& f) { outer.add (f); }, {} });

    {
        halvex::platform::ScopedShellLauncher second ({ [&] (const juce::File& f) { inner.add (f); }, {} });
        halvex::platform::revealFolder (juce::File ("/tmp/a"));
    }

    halvex::platform::revealFolder (juce::File ("/tmp/b"));

    ASSERT_EQ (inner.size(), 1);
    ASSERT_EQ (outer.size(), 1);
    EXPECT_EQ (inner[0], juce::File ("/tmp/a"));
    EXPECT_EQ (outer[0], juce::File ("/tmp/b"));
}
}
