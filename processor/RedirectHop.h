#pragma once

#include <juce_core/juce_core.h>

namespace halvex
{
    // The address a redirect's Location leads to, seen from the address that answered: an
    // absolute address stands as it is; a scheme-relative, absolute-path, relative-path or
    // query-only one is resolved against the current address (RFC 3986, section 5.2), dot
    // segments removed. A fragment is dropped: it never reaches the server.
    juce::String resolveRedirectLocation (const juce::String& currentAddress, const juce::String& location);

    // Whether a request may go on from one address to the next: the next must be an http or
    // https address, and once on https it never steps down to http.
    bool isAllowedRedirectHop (const juce::String& fromAddress, const juce::String& toAddress);
}
