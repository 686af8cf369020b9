/*
 * Resolves a redirect's Location header against the address that answered and decides whether the
 * request may follow it. A reference that starts with its own scheme stands as written. Any other
 * is joined to the current address: that address is split into an origin (scheme plus authority)
 * and a path, and the merged path has its dot segments removed.
 */
#include "RedirectHop.h"

#include "ShellLauncher.h"

namespace halvex
{
namespace
{
    // "scheme:" at the start, the scheme a letter followed by letters, digits, "+", "-" or ".".
    bool startsWithScheme (const juce::String& reference)
    {
        auto p = reference.getCharPointer();

        // The lead must be an ASCII letter; the range check shuts out letters that isLetter may
        // accept beyond ASCII.
        if (! juce::CharacterFunctions::isLetter (*p) || *p > 127)
            return false;

        for (++p; ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == ':')
                return true;

            if (c > 127 || ! (juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.'))
                return false;
        }

        // Running out without a colon, as in "a/b", means no scheme.
        return false;
    }

    // RFC 3986, section 5.2.4, for a path that begins with "/".
    juce::String removeDotSegments (const juce::String& path)
    {
        juce::StringArray kept;
        bool endsInFolder = false;

        for (const auto& segment : juce::StringArray::fromTokens (path.substring (1), "/", {}))
        {
            // A final "." or ".." names a folder, so a slash is kept at the end: "/a/b/.." gives
            // "/a/".
            endsInFolder = segment == "." || segment == "..";

            if (segment == "..")
                kept.remove (kept.size() - 1);
            else if (segment != ".")
                kept.add (segment);
        }

        auto result = "/" + kept.joinIntoString ("/");

        if (endsInFolder && ! kept.isEmpty())
            result << "/";

        return result;
    }

    juce::String schemeOf (const juce::String& address)
    {
        return address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    }
}

juce::String resolveRedirectLocation (const juce::String& currentAddress, const juce::String& location)
{
    const auto reference = location.trim().upToFirstOccurrenceOf ("#", false, false);

    if (startsWithScheme (reference))
        return reference;

    const auto base = currentAddress.upToFirstOccurrenceOf ("#", false, false);

    if (reference.startsWith ("//"))
        return schemeOf (base) + ":" + reference;

    const auto authorityStart = base.indexOf ("://");

    if (authorityStart < 0)
        return {};

    auto authorityEnd = base.length();

    // The authority ends at the first "/" or "?" after "://", or at the end of the address.
    for (int i = authorityStart + 3; i < base.length(); ++i)
    {
        if (base[i] == '/' || base[i] == '?')
        {
            authorityEnd = i;
            break;
        }
    }

    const auto origin = base.substring (0, authorityEnd);
    const auto basePath = base.substring (authorityEnd).upToFirstOccurrenceOf ("?", false, false);

    // An empty reference, perhaps only a fragment, leads back to the current address.
    if (reference.isEmpty())
        return base;

    if (reference.startsWithChar ('?'))
        return origin + basePath + reference;

    const auto referencePath = reference.upToFirstOccurrenceOf ("?", false, false);
    const auto referenceQuery = reference.fromFirstOccurrenceOf ("?", true, false);

    juce::String path;

    if (referencePath.startsWithChar ('/'))
        path = referencePath;
    else if (basePath.isEmpty())
        path = "/" + referencePath;
    else
        path = basePath.upToLastOccurrenceOf ("/", true, false) + referencePath;

    return origin + removeDotSegments (path) + referenceQuery;
}

bool isAllowedRedirectHop (const juce::String& fromAddress, const juce::String& toAddress)
{
    // A target with leading white space is refused.
    if (! platform::isWebAddress (toAddress) || toAddress != toAddress.trimStart())
        return false;

    return ! (schemeOf (fromAddress) == "https" && schemeOf (toAddress) == "http");
}
}
