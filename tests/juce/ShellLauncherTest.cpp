// The desktop seam: which addresses may reach the browser, and that a replaced launcher sees
// exactly what would have been opened.
#include <gtest/gtest.h>

#include "ShellLauncher.h"

namespace
{
struct LauncherAddressCase
{
    const char* address;
    bool opens;
};

class ShellLauncherAddress : public ::testing::TestWithParam<LauncherAddressCase> {};

TEST_P (ShellLauncherAddress, OnlyHttpAndHttpsReachTheBrowser)
{
    juce::StringArray opened;
    halvex::platform::ScopedShellLauncher recorder ({ {}, [&] (const juce::URL& url) { opened.add (url.toString (true)); } });

    const auto& c = GetParam();
    EXPECT_EQ (halvex::platform::openWebAddress (c.address), c.opens);
    EXPECT_EQ (opened.size(), c.opens ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Table, ShellLauncherAddress, ::testing::Values (
    LauncherAddressCase { "https://www.quillax.example", true },
    LauncherAddressCase { "http://127.0.0.1:8080/halvex", true },
    LauncherAddressCase { "HTTPS://QUILLAX.EXAMPLE/x", true },
    LauncherAddressCase { "file:///etc/passwd", false },
    LauncherAddressCase { "javascript:alert(1)", false },
    LauncherAddressCase { "/usr/bin/xterm", false },
    LauncherAddressCase { "ftp://quillax.example/x", false },
    LauncherAddressCase { "https://", false },
    LauncherAddressCase { "", false }));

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
