// The platform layer's application-data folders: which environment values it takes and which
// it falls back from. Only paths are compared; no folder is created or touched.
#include <gtest/gtest.h>

#include "AppDataFolders.h"

#include <cstdlib>

namespace
{
// Sets one variable for the scope of a test case and puts the old value back.
class ScopedVariable
{
public:
    // Saves any current value before changing the variable so the destructor can restore it; a
    // null value unsets the variable instead of setting it.
    ScopedVariable (const char* variableName, const char* value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
        {
            hadOld = true;
            oldValue = old;
        }

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    // Restores the saved value, or unsets the variable if it had none, so one case cannot leak
    // into the next case or into later tests.
    ~ScopedVariable()
    {
        if (hadOld)
            setenv (name, oldValue.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

private:
    // Held as a pointer, so the caller's string must outlive this object; the tests pass literals.
    const char* name;
    juce::String oldValue;
    bool hadOld = false;
};

// Built during static initialisation and used for the fallback paths expected below.
const juce::String home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
}

TEST (AppDataFolders, UserFolderTakesOnlyAnAbsoluteConfigHome)
{
    // Only an absolute path is taken; unset, empty, relative and tilde values all fall back to the
    // .config folder under home.
    const struct { const char* value; juce::String expected; } cases[] = {
        { "/tmp/halvex-config", "/tmp/halvex-config" },
        { nullptr, home + "/.config" },
        { "", home + "/.config" },
        { "relative/config", home + "/.config" },
        { "~/elsewhere", home + "/.config" },
    };

    for (const auto& c : cases)
    {
        const ScopedVariable variable ("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ (halvex::platform::getUserAppDataFolder().getFullPathName(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST (AppDataFolders, CommonFolderTakesTheFirstAbsoluteDataDir)
{
    // Only the first colon-separated entry counts: an empty or non-absolute first entry falls back
    // to /usr/local/share even when an absolute entry follows it.
    const struct { const char* value; const char* expected; } cases[] = {
        { "/opt/data:/usr/share", "/opt/data" },
        { "/opt/data", "/opt/data" },
        { nullptr, "/usr/local/share" },
        { "", "/usr/local/share" },
        { ":/opt/data", "/usr/local/share" },
        { "relative:/opt/data", "/usr/local/share" },
        { "~/data:/opt/data", "/usr/local/share" },
    };

    for (const auto& c : cases)
    {
        const ScopedVariable variable ("XDG_DATA_DIRS", c.value);
        EXPECT_EQ (halvex::platform::getCommonAppDataFolder().getFullPathName(), juce::String (c.expected)) << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST (AppDataFolders, ExistingFolderMeansADirectory)
{
    // A random hex suffix keeps repeated runs from meeting an old folder of the same name.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("halvex-folders-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
    ASSERT_TRUE (root.createDirectory().wasOk());
    const auto file = root.getChildFile ("plain");
    ASSERT_TRUE (file.replaceWithText ("x"));

    EXPECT_TRUE (halvex::platform::isExistingFolder (root));
    EXPECT_FALSE (halvex::platform::isExistingFolder (file));
    EXPECT_FALSE (halvex::platform::isExistingFolder (root.getChildFile ("missing")));

    // Reached only when both asserts passed, since a failed ASSERT returns from the test early.
    root.deleteRecursively();
}
