/*
 * Runs the test server: the constructor binds an ephemeral loopback port and starts the thread
 * only when that works, and run polls the listener every 50 ms so it notices a stop request,
 * serving each connection to the end on that thread, one at a time. serve takes the path from the
 * request line, counts it and copies the canned response while holding the lock, then builds and
 * sends the reply without it. A stalled client's socket is moved into stalledClients and stays
 * open until the destructor, which stops the thread before closing the listener and those sockets.
 */
#include "LocalHttpServer.h"

#include <sys/socket.h>

namespace
{
    // Writes everything or gives up; MSG_NOSIGNAL keeps a client that hung up early from
    // killing the test process with SIGPIPE.
    void sendAll (juce::StreamingSocket& socket, const juce::MemoryBlock& data)
    {
        // Loops because ::send may take only part of the data; every wait allows 2 seconds, and a
        // timeout or error ends the write silently.
        auto* bytes = static_cast<const char*> (data.getData());
        size_t sent = 0;

        while (sent < data.getSize())
        {
            if (socket.waitUntilReady (false, 2000) != 1)
                return;

            const auto n = ::send (socket.getRawSocketHandle(), bytes + sent, data.getSize() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return;

            sent += static_cast<size_t> (n);
        }
    }

    // Reads until the blank line that ends the head, the peer closes, 2 seconds pass without data
    // or 16 KiB have arrived; any body bytes read along with the head are kept but unused.
    juce::String readRequestHead (juce::StreamingSocket& socket)
    {
        juce::MemoryBlock head;
        char buffer[1024];

        while (head.getSize() < 16384)
        {
            if (socket.waitUntilReady (true, 2000) != 1)
                break;

            const auto n = socket.read (buffer, sizeof (buffer), false);

            if (n <= 0)
                break;

            head.append (buffer, static_cast<size_t> (n));

            // Converts the whole head on every read, so a "\r\n\r\n" split across two reads is
            // still found.
            if (head.toString().contains ("\r\n\r\n"))
                break;
        }

        return head.toString();
    }

    // Codes not listed get the phrase "Status".
    const char* reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 303: return "See Other";
            case 307: return "Temporary Redirect";
            case 308: return "Permanent Redirect";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }
}

LocalHttpServer::LocalHttpServer() : juce::Thread ("Local HTTP test server")
{
    // Port 0 lets the system choose a free port; if binding fails, port stays 0, isListening is
    // false and no thread runs.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LocalHttpServer::~LocalHttpServer()
{
    // run checks for exit at least every 50 ms, so 5 seconds leaves ample time; the thread must
    // stop before the sockets it uses are closed.
    stopThread (5000);
    listener.close();

    // Closing the held sockets lets any client waiting on a stall see the connection end.
    for (auto& client : stalledClients)
        client->close();
}

juce::String LocalHttpServer::getBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

void LocalHttpServer::setResponse (const juce::String& path, Response response)
{
    const juce::ScopedLock sl (lock);
    responses[path] = std::move (response);
}

void LocalHttpServer::setRedirect (const juce::String& path, const juce::String& location, int status)
{
    const juce::ScopedLock sl (lock);
    // A redirect has an empty body and no stall; its Location is kept apart from the response, so
    // a later setResponse for the same path still sends that header.
    responses[path] = { status, {}, false, false };
    locations[path] = location;
}

int LocalHttpServer::getRequestCount (const juce::String& path) const
{
    const juce::ScopedLock sl (lock);
    // Uses find rather than operator[] so asking about an unseen path returns 0 without adding an
    // entry.
    const auto found = requestCounts.find (path);
    return found != requestCounts.end() ? found->second : 0;
}

int LocalHttpServer::getTotalRequestCount() const
{
    const juce::ScopedLock sl (lock);
    return totalRequests;
}

bool LocalHttpServer::waitForRequests (int count, int timeoutMs) const
{
    // Returns true at once if enough requests have already arrived; otherwise polls every 5 ms
    // until the deadline.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (getTotalRequestCount() < count)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        // A timeout or error just loops back to check threadShouldExit.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client != nullptr)
            serve (std::move (client));
    }
}

void LocalHttpServer::serve (std::unique_ptr<juce::StreamingSocket> client)
{
    // For "GET /a?b=1 HTTP/1.1" the path is the text between the first two spaces, "/a?b=1", so a
    // query string is part of the key.
    const auto requestLine = readRequestHead (*client).upToFirstOccurrenceOf ("\r\n", false, false);
    const auto path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

    Response response { 404, "<html><body>Not found</body></html>", false, false };
    juce::String location;

    {
        const juce::ScopedLock sl (lock);
        // Every request is counted, known path or not, before any reply is sent.
        ++requestCounts[path];
        ++totalRequests;

        const auto found = responses.find (path);
        if (found != responses.end())
            response = found->second;

        const auto redirect = locations.find (path);
        if (redirect != locations.end())
            location = redirect->second;
    }

    // Taken after the lock is released, so setters on other threads are not held up while the
    // reply is written.
    const auto bodyBytes = response.body.toUTF8();
    // sizeInBytes counts the terminating null, hence the minus one; Content-Length is the UTF-8
    // byte count, not the character count.
    const auto bodySize = bodyBytes.sizeInBytes() - 1;

    juce::MemoryOutputStream out;

    // A raw head is sent exactly as given, lines joined with CRLF and ended by a blank line, with
    // no Content-Length or Location added.
    if (! response.rawHead.isEmpty())
        out << response.rawHead.joinIntoString ("\r\n") << "\r\n\r\n";
    else
        out << "HTTP/1.1 " << response.status << " " << reasonPhrase (response.status) << "\r\n"
            << "Content-Type: application/json\r\n"
            << "Content-Length: " << (int) bodySize << "\r\n"
            << (location.isNotEmpty() ? "Location: " + location + "\r\n" : juce::String())
            << "Connection: close\r\n\r\n";

    // A plain stall sends nothing, not even the head; with stallMidBody the head and the first
    // half of the body (11 bytes give 5) go out first.
    if (response.stall)
    {
        if (response.stallMidBody)
        {
            out.write (bodyBytes.getAddress(), bodySize / 2);
            sendAll (*client, out.getMemoryBlock());
        }

        // The socket is kept open and never closed here, so the client waits until it times out or
        // the server is destroyed.
        const juce::ScopedLock sl (lock);
        stalledClients.push_back (std::move (client));
        return;
    }

    out.write (bodyBytes.getAddress(), bodySize);
    sendAll (*client, out.getMemoryBlock());
    // Closing after the full body matches the "Connection: close" in the usual head.
    client->close();
}
