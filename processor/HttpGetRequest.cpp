#include "HttpGetRequest.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/crypto.h>

#include <atomic>
#include <string>
#include <string_view>

#if LIBCURL_VERSION_NUM < 0x075700
 #error "libcurl 7.87 or later is needed (CURLOPT_PROTOCOLS_STR, curl_multi_poll, curl_multi_wakeup, CURLOPT_QUICK_EXIT)"
#endif

namespace halvex::platform
{
namespace
{
    // A cancelled name lookup leaves libcurl's resolver thread to finish on its own
    // (CURLOPT_QUICK_EXIT). That thread goes on running libcurl's code, so libcurl must stay
    // mapped even when a host unloads this plug-in meanwhile: it is never unloaded, and
    // curl_global_cleanup is never called.
    void keepCurlLoaded()
    {
        Dl_info info {};

        if (dladdr (reinterpret_cast<void*> (&curl_easy_init), &info) != 0 && info.dli_fname != nullptr)
            dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }

    // libcurl's process-wide set-up, done once before the first handle rather than implicitly
    // by whichever handle comes first.
    bool isCurlReady()
    {
        static const bool ready = []
        {
            if (curl_global_init (CURL_GLOBAL_DEFAULT) != CURLE_OK)
                return false;

            keepCurlLoaded();
            return true;
        }();

        return ready;
    }

    // The three digits after "HTTP/<version> ", or 0.
    int statusCodeOf (std::string_view statusLine)
    {
        const auto space = statusLine.find (' ');

        if (space == std::string_view::npos || statusLine.size() < space + 4)
            return 0;

        int code = 0;

        for (const auto c : statusLine.substr (space + 1, 3))
        {
            if (c < '0' || c > '9')
                return 0;

            code = code * 10 + (c - '0');
        }

        return code;
    }

    bool isOptionalWhiteSpace (char c)
    {
        return c == ' ' || c == '\t';
    }

    std::string_view trimOptionalWhiteSpace (std::string_view text)
    {
        while (! text.empty() && isOptionalWhiteSpace (text.front()))
            text.remove_prefix (1);

        while (! text.empty() && isOptionalWhiteSpace (text.back()))
            text.remove_suffix (1);

        return text;
    }

    bool equalsIgnoringAsciiCase (std::string_view text, std::string_view lowerCaseName)
    {
        if (text.size() != lowerCaseName.size())
            return false;

        for (size_t i = 0; i < text.size(); ++i)
        {
            const auto c = text[i];

            if ((c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c) != lowerCaseName[i])
                return false;
        }

        return true;
    }
}

//==============================================================================
struct HttpGetRequest::Pimpl
{
    Pimpl (const juce::String& address, int connectionTimeoutMs, size_t maxBodyBytesToKeep)
        : maxBodyBytes (maxBodyBytesToKeep)
    {
        if (! isCurlReady())
            return;

        multi = curl_multi_init();
        easy = curl_easy_init();

        if (multi == nullptr || easy == nullptr)
            return;

        // Stalls in the body end as they did with JUCE's stream: under 100 bytes a second for as
        // long as the connection time-out gives up.
        const auto stallSeconds = static_cast<long> ((connectionTimeoutMs + 999) / 1000);
        const auto userAgent = std::string ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

        configured = curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                  // Removing the handle must not wait for a name lookup that hangs.
                  && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
                  // A proxy's answer to CONNECT is no part of the response.
                  && curl_easy_setopt (easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (connectionTimeoutMs)) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, onHeadLine) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, onBodyBytes) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, onProgress) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_XFERINFODATA, this) == CURLE_OK
                  && curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }

    ~Pimpl()
    {
        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }

    bool perform()
    {
        if (! configured || cancelled || curl_multi_add_handle (multi, easy) != CURLM_OK)
            return false;

        auto result = CURLE_FAILED_INIT;
        bool finished = false;

        // A cancel wakes the poll at once; the progress callback ends a transfer that is busy.
        while (! cancelled)
        {
            int running = 0;

            if (curl_multi_perform (multi, &running) != CURLM_OK)
                break;

            if (running == 0)
            {
                int queued = 0;

                while (auto* message = curl_multi_info_read (multi, &queued))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                        result = message->data.result;

                finished = true;
                break;
            }

            if (curl_multi_poll (multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
                break;
        }

        curl_multi_remove_handle (multi, easy);

        if (! finished || cancelled || headTooLong)
            return false;

        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        statusCode = static_cast<int> (status);

        return result == CURLE_OK || (result == CURLE_WRITE_ERROR && bodyCut);
    }

    void cancel()
    {
        cancelled = true;

        if (multi != nullptr)
            curl_multi_wakeup (multi);
    }

    juce::String getLocation() const
    {
        const auto value = trimOptionalWhiteSpace (location);

        if (! juce::CharPointer_UTF8::isValidString (value.data(), static_cast<int> (value.size())))
            return {};

        return juce::String::fromUTF8 (value.data(), static_cast<int> (value.size()));
    }

    // One line of a response head, status line included, or of the trailer section after a
    // chunked body, with its line end. False once the heads and the trailers together pass
    // maxHeadBytes: the transfer fails there.
    bool readHeadLine (std::string_view line)
    {
        headBytes += line.size();

        if (headBytes > maxHeadBytes)
        {
            headTooLong = true;
            return false;
        }

        // Trailer fields are never taken as header fields (RFC 9110, section 6.5.1): after the
        // final head, no line counts, whatever it looks like.
        if (finalHeadEnded)
            return true;

        while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix (1);

        // A status line begins a new head: an interim 1xx response says nothing about where the
        // final response leads.
        if (line.substr (0, 5) == "HTTP/")
        {
            location.clear();
            hasLocation = inLocation = false;
            const auto code = statusCodeOf (line);
            inInterimHead = code >= 100 && code < 200;
            return true;
        }

        if (line.empty())
        {
            finalHeadEnded = ! inInterimHead;
            inLocation = false;
            return true;
        }

        if (isOptionalWhiteSpace (line.front()))
        {
            // A folded line goes on with the field before it; one space stands for the fold.
            if (inLocation)
                location.append (" ").append (trimOptionalWhiteSpace (line));

            return true;
        }

        inLocation = false;
        const auto colon = line.find (':');

        // The first Location counts; the field is meant to be sent once.
        if (colon == std::string_view::npos || hasLocation || ! equalsIgnoringAsciiCase (line.substr (0, colon), "location"))
            return true;

        location = trimOptionalWhiteSpace (line.substr (colon + 1));
        hasLocation = inLocation = true;
        return true;
    }

    static size_t onHeadLine (char* data, size_t size, size_t count, void* user)
    {
        const auto length = size * count;
        return static_cast<Pimpl*> (user)->readHeadLine ({ data, length }) ? length : 0;
    }

    static size_t onBodyBytes (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Pimpl*> (user);
        const auto length = size * count;
        const auto kept = juce::jmin (length, self.maxBodyBytes - self.body.getSize());
        self.body.append (data, kept);

        // Anything beyond the limit ends the transfer: what was kept is the answer.
        if (kept < length)
        {
            self.bodyCut = true;
            return 0;
        }

        return length;
    }

    static int onProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Pimpl*> (user)->cancelled ? 1 : 0;
    }

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool configured = false;
    std::atomic<bool> cancelled { false };

    const size_t maxBodyBytes;
    juce::MemoryBlock body;
    bool bodyCut = false;

    size_t headBytes = 0;
    bool headTooLong = false, inInterimHead = false, finalHeadEnded = false;

    std::string location;
    bool hasLocation = false, inLocation = false;
    int statusCode = 0;
};

//==============================================================================
HttpGetRequest::HttpGetRequest (const juce::String& address, int connectionTimeoutMs, size_t maxBodyBytes)
    : pimpl (std::make_unique<Pimpl> (address, connectionTimeoutMs, maxBodyBytes))
{
}

HttpGetRequest::~HttpGetRequest() = default;

bool HttpGetRequest::perform()                           { return pimpl->perform(); }
void HttpGetRequest::cancel()                            { pimpl->cancel(); }
int HttpGetRequest::getStatusCode() const                { return pimpl->statusCode; }
juce::String HttpGetRequest::getLocation() const         { return pimpl->getLocation(); }
const juce::MemoryBlock& HttpGetRequest::getBody() const { return pimpl->body; }

void HttpGetRequest::releaseThreadState()
{
    OPENSSL_thread_stop();
}
}
