#pragma once

#include "ProductVersion.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace halvex::platform { class HttpGetRequest; }

// What the editor and the display learn from the version check.
struct UpdateResult
{
    bool updateAvailable = false;  // the published version is newer than this build
    bool lastCheckFailed = false;  // the last finished check found no usable version document
    int resultSequence = 0;        // finished checks; a republished cached answer does not count
    juce::String latestVersion;    // as published
    juce::String downloadUrl;      // always on the maker's site
};

// Where the checker asks and which download addresses it trusts. Both site addresses are
// scheme and host without a trailing "/".
struct UpdateSiteAddresses
{
    juce::String makerSiteUrl;
    juce::String makerSiteAltUrl;
    juce::String productPageUrl;  // the fallback download address

    // The addresses the build was configured with.
    static UpdateSiteAddresses shipped();

    // A site whose product page sits at the usual path; tests use it for a local server.
    static UpdateSiteAddresses forSite (const juce::String& siteUrl, const juce::String& altSiteUrl);
};

// Asks the maker's site at most once a day whether a newer version exists and keeps the
// answer, with the user's switch, in settings.json. The thread runs one check and ends.
class UpdateChecker : public juce::Thread,
                      private juce::Thread::Listener
{
public:
    static constexpr const char* productVersion = halvex::productVersion;
    static constexpr const char* productPagePath = "/plugins/halvex";
    static constexpr const char* versionDocumentPaths[] = { "/plugins/halvex/version.json",
                                                            "/halvex/version.json" };
    static constexpr juce::int64 updateCheckIntervalMs = 86400000;
    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maxRedirects = 3;
    static constexpr int maxDocumentBytes = 16384;
    // The longest destruction may take: a stop ends a check at once in every stage, and the
    // destructor waits for that without a time-out of its own.
    static constexpr int stopTimeoutMs = 7000;
    // How long the menu's save waits for another process's save of the settings file to end;
    // longer, the save is finished in the background, which goes on trying for settingsRetryMs
    // before it gives up (as long as the check thread's own save waits). A save takes well
    // under a millisecond.
    static constexpr int settingsLockWaitMs = 250;
    static constexpr int settingsRetryMs = 5000;
    // Far beyond any real settings file; a longer one reads as one that does not parse.
    static constexpr size_t maxSettingsFileBytes = 1 << 20;

    UpdateChecker();
    explicit UpdateChecker (UpdateSiteAddresses addressesToUse);
    ~UpdateChecker() override;

    void loadSettings();
    void saveSettings();
    juce::File getSettingsFile() const;

    void run() override;

    void publishResult (const juce::String& latest, const juce::String& url, bool failed, bool counting);
    UpdateResult getResult() const;

    // Run once when an editor opens: starts a check when none was done in the last day,
    // otherwise republishes the cached answer.
    void startAutomaticCheck();

    // At least four components; digits only per dot-separated piece, saturating at INT_MAX.
    static std::vector<int> parseVersion (const juce::String& versionText);
    static bool isNewerThanProduct (const juce::String& latest);

    // The url itself when it lies on the maker's site and holds only characters an address may
    // hold as they stand (percent-escapes for the rest), otherwise the product page.
    juce::String applyDownloadAddressRule (const juce::String& url) const;

    const UpdateSiteAddresses& getAddresses() const noexcept { return addresses; }

    // The user's switch for automatic checks. The menu flips it on the message thread while a
    // check may be writing the file, hence atomic. Another instance may change it in the file:
    // an automatic check and a save take the file's value unless this instance's user changed
    // the switch since this instance last read or wrote it.
    std::atomic<bool> checkForUpdates { true };

    juce::int64 getLastCheckMs() const;
    juce::String getCachedLatest() const;
    juce::String getCachedUrl() const;

    // Guards `result`; the editor's and the display's timers may copy it under this lock.
    juce::CriticalSection resultLock;
    UpdateResult result;

private:
    void exitSignalSent() override;
    juce::String fetchVersionDocument (const juce::String& address);

    const UpdateSiteAddresses addresses;

    // The settings file's object, or nullptr when it is none (missing, unreadable, no JSON object).
    juce::DynamicObject::Ptr readSettingsFile() const;
    static juce::DynamicObject::Ptr readSettingsFile (const juce::File& file);

    // What one save writes, taken from this instance.
    struct SettingsValues
    {
        bool checkForUpdates = true;
        bool checkForUpdatesInFile = true;
        juce::int64 lastCheckMs = 0;
        juce::String cachedLatest, cachedUrl;
    };

    struct SettingsWrite
    {
        bool switchWritten = true;
        bool tookFilesSwitch = false;  // another instance's choice, found in the file
        bool written = false;
    };

    // A save that could not have the lock in time, finished by a background task; it outlives
    // this instance when need be.
    struct PendingSave;

    // Another instance's user changed the switch: the file's value, unless this instance's user
    // changed it too since this instance last read or wrote the file (theirs is then the newest).
    static std::optional<bool> switchToTakeFromFile (const juce::File& file, const SettingsValues& values);
    SettingsValues takeSettingsValues() const;
    static SettingsWrite writeSettingsFile (const juce::File& file, const SettingsValues& values);
    void adoptSettingsWrite (const SettingsValues& values, const SettingsWrite& write);
    void deferSave (const juce::File& file);
    static void finishPendingSave (PendingSave& pending);
    // The switch an opening editor acts on, taking the file's value when this instance's
    // user has not changed it.
    bool settleCheckForUpdates();

    // lastCheckMs, cachedLatest and cachedUrl are written by the check thread and read by the
    // message thread.
    juce::CriticalSection settingsLock;
    juce::int64 lastCheckMs = 0;
    juce::String cachedLatest;
    juce::String cachedUrl;
    // The switch as the file held it when this instance last read or wrote it.
    bool checkForUpdatesInFile = true;

    // The request in flight, so that a stop request can cancel it at once.
    juce::CriticalSection requestLock;
    halvex::platform::HttpGetRequest* activeRequest = nullptr;

    // Declared after the settings members: it lets go of them before they go.
    struct PendingSaveLink
    {
        explicit PendingSaveLink (UpdateChecker& owner);
        ~PendingSaveLink();

        std::shared_ptr<PendingSave> pending;
    };

    PendingSaveLink pendingSave { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
