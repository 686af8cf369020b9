#include "ShellLauncher.h"

namespace halvex::platform
{
namespace
{
    ShellLauncher makeSystemLauncher()
    {
        ShellLauncher launcher;
        launcher.revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };
        launcher.openInBrowser = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
        return launcher;
    }

    ShellLauncher& currentLauncher()
    {
        static ShellLauncher launcher = makeSystemLauncher();
        return launcher;
    }
}

void revealFolder (const juce::File& folder)
{
    if (auto& reveal = currentLauncher().revealFolder)
        reveal (folder);
}

bool isWebAddress (const juce::String& address)
{
    const auto scheme = address.trimStart().upToFirstOccurrenceOf ("://", false, false);

    if (scheme.length() == address.trimStart().length())
        return false;

    if (! (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https")))
        return false;

    // Something must follow the scheme: "https://" alone names no page.
    return address.trimStart().fromFirstOccurrenceOf ("://", false, false).trim().isNotEmpty();
}

bool openWebAddress (const juce::String& address)
{
    if (! isWebAddress (address))
        return false;

    if (auto& open = currentLauncher().openInBrowser)
        open (juce::URL (address.trim()));

    return true;
}

ScopedShellLauncher::ScopedShellLauncher (ShellLauncher replacement)
    : previous (std::exchange (currentLauncher(), std::move (replacement)))
{
}

ScopedShellLauncher::~ScopedShellLauncher()
{
    currentLauncher() = std::move (previous);
}
}
