#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

// A tiny HTTP/1.1 server on 127.0.0.1 for network tests: answers GET requests from a table
// of canned responses and redirects, can hold a request open without answering, and counts
// what it was asked.
class LocalHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::String body;
        bool stall = false;        // read the request, then go quiet
        bool stallMidBody = false; // with stall: send the head and half the body first
        juce::StringArray rawHead {}; // when not empty: the status and header lines sent instead of
                                      // the usual head, as given and in this order, then the body
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    bool isListening() const noexcept { return port > 0; }

    // "http://127.0.0.1:<port>", no trailing "/".
    juce::String getBaseUrl() const;

    // Paths without a response get a 404 with an HTML body.
    void setResponse (const juce::String& path, Response response);

    // Answers the path with a redirect: the status, a Location header with the text as given
    // and an empty body.
    void setRedirect (const juce::String& path, const juce::String& location, int status = 302);

    int getRequestCount (const juce::String& path) const;
    int getTotalRequestCount() const;

    // True once at least `count` requests have arrived.
    bool waitForRequests (int count, int timeoutMs) const;

private:
    void run() override;
    void serve (std::unique_ptr<juce::StreamingSocket> client);

    juce::StreamingSocket listener;
    int port = 0;

    juce::CriticalSection lock;
    std::map<juce::String, Response> responses;
    std::map<juce::String, juce::String> locations;
    std::map<juce::String, int> requestCounts;
    int totalRequests = 0;
    std::vector<std::unique_ptr<juce::StreamingSocket>> stalledClients;
};
