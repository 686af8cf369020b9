#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace halvex::platform
{
    // One GET request to an http or https address that follows no redirect: the caller decides
    // on every hop. The response's head is read here, line by line, because JUCE 7.0.5's curl
    // stream loses the first header line after the status line and splits fields only at ": ".
    // This implementation runs on libcurl; a platform without it supplies its own.
    class HttpGetRequest
    {
    public:
        // Nothing is sent before perform(). The connection must be made within the time-out;
        // at most maxBodyBytes of the body are kept and the transfer ends there.
        HttpGetRequest (const juce::String& address, int connectionTimeoutMs, size_t maxBodyBytes);
        ~HttpGetRequest();

        // Sends the request and reads the response. False when none arrived, the transfer
        // failed or the request was cancelled; a body cut at maxBodyBytes is no failure.
        bool perform();

        // May be called from any thread, also before perform(): perform() returns false at once.
        void cancel();

        // The final response's status code (an interim 1xx response is passed over).
        int getStatusCode() const;

        // The final response's Location field (RFC 9110: the name in any letter case, the value
        // without the white space around it), or empty when it has none.
        juce::String getLocation() const;

        const juce::MemoryBlock& getBody() const;

        // What the heads (interim ones included) and the trailer fields of one response may
        // take together; a response with more fails. A version document needs a few hundred.
        static constexpr size_t maxHeadBytes = 32 * 1024;

        // Frees what the TLS library keeps for the calling thread. A thread that made requests
        // calls it last thing before it ends: left to the thread's own exit, it can race the
        // library's clean-up at process exit once the thread counts as finished.
        static void releaseThreadState();

    private:
        struct Pimpl;
        std::unique_ptr<Pimpl> pimpl;

        JUCE_DECLARE_NON_COPYABLE (HttpGetRequest)
    };
}
