/*
 * Keeps one process-wide launcher, built from the desktop's own on first use, and sends folder
 * reveals and web addresses through it. Addresses must pass isWebAddress and are trimmed before
 * they are opened. ScopedShellLauncher swaps the shared launcher and restores the old one when
 * destroyed.
 */
#include "ShellLauncher.h"

#include "DetachedProcess.h"

namespace halvex::platform
{
namespace
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE hands the text to "/bin/sh -c" inside double quotes, where "$(...)", a backtick or a
    // quote of its own would run as a command; the opener is started here without a shell.
    void startOpener (const juce::String& target)
    {
        const auto opener = findProgramOnPath ("xdg-open");

        // A default File means xdg-open was not found on PATH, so the target is silently dropped.
        if (opener != juce::File())
            startDetachedProcess (opener, juce::StringArray (target));
    }
   #endif

    ShellLauncher& currentLauncher()
    {
        // A function-local static is built once, on the first call; ScopedShellLauncher replaces
        // it in place.
        static ShellLauncher launcher = makeSystemShellLauncher();
        return launcher;
    }
}

ShellLauncher makeSystemShellLauncher()
{
    ShellLauncher launcher;

   #if JUCE_LINUX || JUCE_BSD
    launcher.revealFolder = [] (const juce::File& folder)
    {
        // A missing folder opens its parent instead, and only when that parent exists.
        if (folder.isDirectory())
            startOpener (folder.getFullPathName());
        else if (folder.getParentDirectory().exists())
            startOpener (folder.getParentDirectory().getFullPathName());
    };

    launcher.openInBrowser = [] (const juce::String& address) { startOpener (address); };
   #else
    launcher.revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };
    launcher.openInBrowser = [] (const juce::String& address) { juce::URL::createWithoutParsing (address).launchInDefaultBrowser(); };
   #endif

    return launcher;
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
        open (address.trim());

    // True means the address was accepted, even if the launcher has no openInBrowser to call.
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
