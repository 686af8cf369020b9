/*
 * Tests that a HalvexAudioProcessor's update checker takes its saved settings at construction
 * without starting its thread, that the shipped addresses are https with the product page under
 * the maker's site, and that destroying the processor mid-check finishes within the checker's stop
 * timeout.
 */
#include "DestructionWatchdog.h"
#include "HalvexAudioProcessor.h"
#include "LocalHttpServer.h"
#include "ScopedConfigFolder.h"

#include <gtest/gtest.h>

namespace
{
    TEST (UpdateCheckerProcessor, ConstructorLoadsTheSettings)
    {
        ScopedConfigFolder config;
        // Written before the processor exists, so only its constructor can have loaded these
        // values.
        config.writeSettings ("{\"checkForUpdates\": false, \"lastCheck\": 42, \"latest\": \"0.4.0\", "
                              "\"url\": \"https://www.quillax.example/dl\"}");

        HalvexAudioProcessor processor;

        EXPECT_FALSE (processor.updateChecker.checkForUpdates.load());
        EXPECT_EQ (processor.updateChecker.getLastCheckMs(), 42);
        EXPECT_EQ (processor.updateChecker.getCachedLatest(), "0.4.0");
        EXPECT_FALSE (processor.updateChecker.isThreadRunning());
        EXPECT_EQ (processor.updateChecker.getThreadName(), "Halvex update check");
    }

    TEST (UpdateCheckerProcessor, ShippedBuildAsksTheMakersSite)
    {
        HalvexAudioProcessor processor;
        const auto& site = processor.updateChecker.getAddresses();

        EXPECT_TRUE (site.makerSiteUrl.startsWith ("https://"));
        EXPECT_TRUE (site.makerSiteAltUrl.startsWith ("https://"));
        EXPECT_FALSE (site.makerSiteUrl.endsWithChar ('/'));
        EXPECT_EQ (site.productPageUrl, site.makerSiteUrl + "/plugins/halvex");
    }

    TEST (UpdateCheckerProcessor, DestroyingTheProcessorWhileTheServerStallsReturnsInTime)
    {
        ScopedConfigFolder config;
        LocalHttpServer server;
        ASSERT_TRUE (server.isListening());
        // Both version-document paths get the same stalled reply, so whichever the check asks
        // first never answers.
        server.setResponse ("/plugins/halvex/version.json", { 200, {}, true });
        server.setResponse ("/halvex/version.json", { 200, {}, true });

        auto processor = std::make_unique<HalvexAudioProcessor> (UpdateSiteAddresses::forSite (server.getBaseUrl(), {}));
        processor->updateChecker.startAutomaticCheck();
        // Waiting for the first request ensures destruction happens while the check is in flight.
        ASSERT_TRUE (server.waitForRequests (1, 10000));

        destroyWithinOrDie (std::move (processor), UpdateChecker::stopTimeoutMs, "the processor");

        // One request and no settings file: stopping ended the check before a second path or a
        // save.
        EXPECT_EQ (server.getTotalRequestCount(), 1);
        EXPECT_FALSE (config.getSettingsFile().exists());
    }
}
