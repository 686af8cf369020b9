#include "UpdateChecker.h"

#include "AppDataFolders.h"
#include "DeferredTasks.h"
#include "ExclusiveFileLock.h"
#include "HttpGetRequest.h"
#include "RedirectHop.h"
#include "RawFileAccess.h"
#include "UntrustedJson.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>

namespace
{
    // Every checker in the process writes the same file; one writer at a time keeps it a single
    // whole document and lets the last writer's newer values win. Other processes are kept out by
    // the lock file, and this mutex goes with it (ExclusiveFileLock).
    std::mutex& settingsWriters()
    {
        static std::mutex lock;
        return lock;
    }

    juce::File lockFileFor (const juce::File& settingsFile)
    {
        return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
    }

    // The text a JSON value stands for. Objects and arrays have none: JUCE would answer with a
    // memory address, which must never pass for a version number or a download address.
    juce::String textOf (const juce::var& value)
    {
        if (value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
            return {};

        return value.toString();
    }

    // The framework's conversion to a 64-bit integer, except that a floating-point number
    // beyond that range (1e300), which has no such integer, reads as 0.
    juce::int64 readInt64 (const juce::var& value)
    {
        constexpr auto limit = 9.2e18;

        if (value.isDouble() && ! (std::abs ((double) value) < limit))
            return 0;

        return static_cast<juce::int64> (value);
    }

    bool containsDecimalDigit (const juce::String& text)
    {
        return text.containsAnyOf ("0123456789");
    }

    // The parsed object, or nullptr when the text is not a JSON object.
    juce::DynamicObject::Ptr parseJsonObject (const juce::String& text)
    {
        const auto parsed = halvex::parseUntrustedJson (text);
        return parsed.getDynamicObject();
    }
}

//==============================================================================
UpdateSiteAddresses UpdateSiteAddresses::shipped()
{
    return { HALVEX_MAKER_SITE_URL, HALVEX_MAKER_SITE_ALT_URL, HALVEX_PRODUCT_PAGE_URL };
}

UpdateSiteAddresses UpdateSiteAddresses::forSite (const juce::String& siteUrl, const juce::String& altSiteUrl)
{
    return { siteUrl, altSiteUrl, siteUrl + UpdateChecker::productPagePath };
}

//==============================================================================
UpdateChecker::UpdateChecker() : UpdateChecker (UpdateSiteAddresses::shipped()) {}

UpdateChecker::UpdateChecker (UpdateSiteAddresses addressesToUse)
    : juce::Thread ("Halvex update check"),
      addresses (std::move (addressesToUse))
{
    addListener (this);
}

UpdateChecker::~UpdateChecker()
{
    // The exit request cancels a request in flight in any of its stages (exitSignalSent), so the
    // thread ends at once. The wait has no time-out: when one runs out, JUCE kills the thread,
    // which aborts the process, and a thread left running would go on using this object.
    stopThread (-1);
    removeListener (this);
}

//==============================================================================
juce::File UpdateChecker::getSettingsFile() const
{
    const auto base = halvex::platform::getUserAppDataFolder();

    if (base.getFullPathName().isEmpty())
        return {};

    return base.getChildFile (halvex::makerName).getChildFile ("Halvex").getChildFile ("settings.json");
}

namespace
{
    // "checkForUpdates" converted as the framework converts it, or nothing when it is absent.
    std::optional<bool> checkForUpdatesIn (const juce::NamedValueSet& properties)
    {
        if (! properties.contains ("checkForUpdates"))
            return std::nullopt;

        return static_cast<bool> (properties["checkForUpdates"]);
    }
}

juce::DynamicObject::Ptr UpdateChecker::readSettingsFile() const
{
    return readSettingsFile (getSettingsFile());
}

juce::DynamicObject::Ptr UpdateChecker::readSettingsFile (const juce::File& file)
{
    if (file == juce::File())
        return nullptr;

    // Read while a plug-in is being constructed: a pipe, a device or a huge file put in its
    // place must neither block nor take long, so only a small regular file is read.
    juce::MemoryBlock bytes;

    if (! halvex::platform::readRegularFile (file, maxSettingsFileBytes, bytes))
        return nullptr;

    return parseJsonObject (halvex::platform::textFromBytes (bytes));
}

void UpdateChecker::loadSettings()
{
    const auto object = readSettingsFile();

    if (object == nullptr)
        return;

    const auto& properties = object->getProperties();
    const auto switchInFile = checkForUpdatesIn (properties).value_or (true);

    const juce::ScopedLock sl (settingsLock);
    checkForUpdates = switchInFile;
    checkForUpdatesInFile = switchInFile;
    lastCheckMs = properties.contains ("lastCheck") ? readInt64 (properties["lastCheck"]) : 0;
    cachedLatest = textOf (properties["latest"]);
    cachedUrl = textOf (properties["url"]);
}

std::optional<bool> UpdateChecker::switchToTakeFromFile (const juce::File& file, const SettingsValues& values)
{
    // This instance's user changed it and it is not in the file yet: theirs is the newest.
    if (values.checkForUpdates != values.checkForUpdatesInFile)
        return std::nullopt;

    const auto object = readSettingsFile (file);
    const auto switchInFile = object != nullptr ? checkForUpdatesIn (object->getProperties()) : std::nullopt;

    if (switchInFile.has_value() && *switchInFile != values.checkForUpdates)
        return switchInFile;

    return std::nullopt;
}

bool UpdateChecker::settleCheckForUpdates()
{
    const auto values = takeSettingsValues();
    const auto taken = switchToTakeFromFile (getSettingsFile(), values);

    if (! taken.has_value())
        return values.checkForUpdates;

    adoptSettingsWrite (values, { *taken, true, false });
    return checkForUpdates.load();
}

//==============================================================================
struct UpdateChecker::PendingSave
{
    std::mutex mutex;
    UpdateChecker* owner = nullptr;         // null once the checker is gone
    juce::File file;
    std::optional<SettingsValues> values;   // the newest save not yet written; the owner's own while it lives
    std::chrono::steady_clock::time_point giveUpAt;
    bool posted = false;                    // a background task is on it
};

UpdateChecker::PendingSaveLink::PendingSaveLink (UpdateChecker& owner)
    : pending (std::make_shared<PendingSave>())
{
    pending->owner = &owner;
}

UpdateChecker::PendingSaveLink::~PendingSaveLink()
{
    // A save still waiting goes on with the values it was given, which were the newest: every
    // change of them is followed by a save. A write under way has ended once this has the mutex.
    const std::lock_guard<std::mutex> lock (pending->mutex);
    pending->owner = nullptr;
}

UpdateChecker::SettingsValues UpdateChecker::takeSettingsValues() const
{
    const juce::ScopedLock sl (settingsLock);
    return { checkForUpdates.load(), checkForUpdatesInFile, lastCheckMs, cachedLatest, cachedUrl };
}

UpdateChecker::SettingsWrite UpdateChecker::writeSettingsFile (const juce::File& file, const SettingsValues& values)
{
    SettingsWrite write;
    write.switchWritten = values.checkForUpdates;

    if (const auto taken = switchToTakeFromFile (file, values))
    {
        write.switchWritten = *taken;
        write.tookFilesSwitch = true;
    }

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("checkForUpdates", write.switchWritten);
    object->setProperty ("lastCheck", values.lastCheckMs);
    object->setProperty ("latest", values.cachedLatest);
    object->setProperty ("url", values.cachedUrl);

    write.written = file.replaceWithText (juce::JSON::toString (juce::var (object.get())), false, false, "\r\n");
    return write;
}

void UpdateChecker::adoptSettingsWrite (const SettingsValues& values, const SettingsWrite& write)
{
    // Should this instance's user flip the switch meanwhile, that flip is newer and its own
    // save writes it.
    if (write.tookFilesSwitch)
    {
        auto expected = values.checkForUpdates;
        checkForUpdates.compare_exchange_strong (expected, write.switchWritten);
    }

    if (write.tookFilesSwitch || write.written)
    {
        const juce::ScopedLock sl (settingsLock);
        checkForUpdatesInFile = write.switchWritten;
    }
}

void UpdateChecker::saveSettings()
{
    const auto file = getSettingsFile();

    if (file == juce::File())
        return;

    // A host and the standalone program share the file: the read, the merge and the write also
    // exclude other processes. The menu's save (on the message thread) waits a quarter of a
    // second at most and is finished in the background when the lock is not had by then. The
    // check thread's save waits as long as the background would try, unless the thread is asked
    // to exit: then the background takes the save over at once.
    file.getParentDirectory().createDirectory();
    const auto onCheckThread = juce::Thread::getCurrentThread() == this;
    const halvex::platform::ExclusiveFileLock otherProcessesWriting (
        lockFileFor (file), settingsWriters(),
        std::chrono::steady_clock::now() + std::chrono::milliseconds (onCheckThread ? settingsRetryMs : settingsLockWaitMs),
        [this, onCheckThread] { return onCheckThread && threadShouldExit(); });

    if (otherProcessesWriting.isLocked())
    {
        {
            // This save writes newer values than one still waiting, which is dropped.
            const std::lock_guard<std::mutex> lock (pendingSave.pending->mutex);
            pendingSave.pending->values.reset();
        }

        // Taken while holding the lock: the last writer is also the newest.
        const auto values = takeSettingsValues();
        adoptSettingsWrite (values, writeSettingsFile (file, values));
        return;
    }

    // Anything but a regular file at the lock's place, or no folder: skipped, as a failed save.
    if (otherProcessesWriting.wasBusy() && ! (onCheckThread && ! threadShouldExit()))
        deferSave (file);
}

void UpdateChecker::deferSave (const juce::File& file)
{
    const auto pending = pendingSave.pending;

    {
        const std::lock_guard<std::mutex> lock (pending->mutex);
        pending->file = file;
        pending->values = takeSettingsValues();
        pending->giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (settingsRetryMs);

        if (std::exchange (pending->posted, true))
            return;
    }

    halvex::platform::DeferredTasks::post ([pending] { finishPendingSave (*pending); });
}

void UpdateChecker::finishPendingSave (PendingSave& pending)
{
    for (;;)
    {
        juce::File file;
        std::chrono::steady_clock::time_point giveUpAt;

        {
            const std::lock_guard<std::mutex> lock (pending.mutex);

            // Written, superseded by a later save, or given up after trying for seconds.
            if (! pending.values.has_value() || std::chrono::steady_clock::now() >= pending.giveUpAt)
            {
                pending.values.reset();
                pending.posted = false;
                return;
            }

            file = pending.file;
            giveUpAt = pending.giveUpAt;
        }

        // In turns of one save's wait, so that a later deferral moves the end further out.
        const halvex::platform::ExclusiveFileLock otherProcessesWriting (
            lockFileFor (file), settingsWriters(),
            std::min (giveUpAt, std::chrono::steady_clock::now() + std::chrono::milliseconds (settingsLockWaitMs)),
            [&pending]
            {
                const std::lock_guard<std::mutex> lock (pending.mutex);
                return ! pending.values.has_value();
            });

        if (! otherProcessesWriting.isLocked())
        {
            if (! otherProcessesWriting.wasBusy())
            {
                const std::lock_guard<std::mutex> lock (pending.mutex);
                pending.values.reset();
            }

            continue;
        }

        SettingsValues values;

        {
            const std::lock_guard<std::mutex> lock (pending.mutex);

            if (! pending.values.has_value())
                continue;

            // While the checker lives, its values now are the newest.
            values = pending.owner != nullptr ? pending.owner->takeSettingsValues() : *pending.values;
            pending.values.reset();
        }

        const auto write = writeSettingsFile (file, values);

        const std::lock_guard<std::mutex> lock (pending.mutex);

        if (pending.owner != nullptr)
            pending.owner->adoptSettingsWrite (values, write);
    }
}

juce::int64 UpdateChecker::getLastCheckMs() const
{
    const juce::ScopedLock sl (settingsLock);
    return lastCheckMs;
}

juce::String UpdateChecker::getCachedLatest() const
{
    const juce::ScopedLock sl (settingsLock);
    return cachedLatest;
}

juce::String UpdateChecker::getCachedUrl() const
{
    const juce::ScopedLock sl (settingsLock);
    return cachedUrl;
}

//==============================================================================
void UpdateChecker::run()
{
    // The thread counts as finished before its own exit frees what the TLS library keeps for it,
    // so a process that ends right after a check would free that twice: it goes here, on every
    // way out of run.
    struct ThreadStateRelease
    {
        ~ThreadStateRelease() { halvex::platform::HttpGetRequest::releaseThreadState(); }
    } releaseOnReturn;

    juce::String latest, url;
    bool succeeded = false;

    for (const auto* path : versionDocumentPaths)
    {
        if (threadShouldExit())
            return;

        const auto object = parseJsonObject (fetchVersionDocument (addresses.makerSiteUrl + path));

        if (object == nullptr)
            continue;

        const auto candidate = textOf (object->getProperty ("latest")).trim();

        if (candidate.isEmpty() || ! containsDecimalDigit (candidate))
            continue;

        latest = candidate;
        url = applyDownloadAddressRule (textOf (object->getProperty ("url")).trim());
        succeeded = true;
        break;
    }

    if (threadShouldExit())
        return;

    if (succeeded)
    {
        {
            const juce::ScopedLock sl (settingsLock);
            lastCheckMs = juce::Time::currentTimeMillis();
            cachedLatest = latest;
            cachedUrl = url;
        }

        saveSettings();
    }

    publishResult (latest, url, ! succeeded, true);
}

namespace
{
    // The body as text; nothing when it is empty or not UTF-8.
    juce::String versionTextOf (const juce::MemoryBlock& body)
    {
        const auto* data = static_cast<const char*> (body.getData());
        const auto size = static_cast<int> (body.getSize());

        if (size == 0 || ! juce::CharPointer_UTF8::isValidString (data, size))
            return {};

        return juce::String::fromUTF8 (data, size);
    }
}

juce::String UpdateChecker::fetchVersionDocument (const juce::String& address)
{
    struct RequestRegistration
    {
        RequestRegistration (UpdateChecker& c, halvex::platform::HttpGetRequest& r) : checker (c)
        {
            const juce::ScopedLock sl (checker.requestLock);
            checker.activeRequest = &r;
        }

        ~RequestRegistration()
        {
            const juce::ScopedLock sl (checker.requestLock);
            checker.activeRequest = nullptr;
        }

        UpdateChecker& checker;
    };

    // Redirects are followed here, one request per hop, rather than by curl: its protocol
    // limits hold for a whole chain, so it cannot refuse http only once a hop reached https.
    auto current = address;

    for (int redirects = 0;; ++redirects)
    {
        halvex::platform::HttpGetRequest request (current, connectionTimeoutMs, maxDocumentBytes);
        const RequestRegistration registration (*this, request);

        // An exit request sent before the registration is seen here; a later one cancels the request.
        if (threadShouldExit() || ! request.perform())
            return {};

        const auto status = request.getStatusCode();
        const auto location = status >= 300 && status < 400 ? request.getLocation() : juce::String();

        if (location.isEmpty())
            return versionTextOf (request.getBody());

        // A hop too many, or one off the web or down from https, fails this address.
        const auto next = halvex::resolveRedirectLocation (current, location);

        if (redirects >= maxRedirects || ! halvex::isAllowedRedirectHop (current, next))
            return {};

        current = next;
    }
}

void UpdateChecker::exitSignalSent()
{
    const juce::ScopedLock sl (requestLock);

    if (activeRequest != nullptr)
        activeRequest->cancel();
}

//==============================================================================
void UpdateChecker::publishResult (const juce::String& latest, const juce::String& url, bool failed, bool counting)
{
    const auto newer = ! failed && latest.isNotEmpty() && isNewerThanProduct (latest);

    const juce::ScopedLock sl (resultLock);
    result.lastCheckFailed = failed;

    if (! failed)
    {
        result.updateAvailable = newer;
        result.latestVersion = latest;
        result.downloadUrl = url;
    }

    if (counting)
        ++result.resultSequence;
}

UpdateResult UpdateChecker::getResult() const
{
    const juce::ScopedLock sl (resultLock);
    return result;
}

void UpdateChecker::startAutomaticCheck()
{
    if (! checkForUpdates || isThreadRunning())
        return;

    // Another instance may have switched automatic checks off since this one read the file.
    if (! settleCheckForUpdates())
        return;

    const auto now = juce::Time::currentTimeMillis();
    juce::int64 last;
    juce::String latest, url;

    {
        const juce::ScopedLock sl (settingsLock);
        last = lastCheckMs;
        latest = cachedLatest;
        url = cachedUrl;
    }

    if (last < 1 || now - last >= updateCheckIntervalMs || last > now)
    {
        startThread();
        return;
    }

    // The cache comes from a file anyone can edit: its address passes the same rule as a
    // fresh answer before it can become a link.
    publishResult (latest, applyDownloadAddressRule (url), false, false);
}

//==============================================================================
std::vector<int> UpdateChecker::parseVersion (const juce::String& versionText)
{
    auto text = versionText.trim();

    if (text.startsWithChar ('v') || text.startsWithChar ('V'))
        text = text.substring (1);

    std::vector<int> components;

    if (text.isNotEmpty())
    {
        juce::int64 value = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '.')
            {
                components.push_back (static_cast<int> (value));
                value = 0;
            }
            else if (c >= '0' && c <= '9')
            {
                value = std::min<juce::int64> (value * 10 + (c - '0'), INT_MAX);
            }
        }

        components.push_back (static_cast<int> (value));
    }

    while (components.size() < 4)
        components.push_back (0);

    return components;
}

bool UpdateChecker::isNewerThanProduct (const juce::String& latest)
{
    const auto a = parseVersion (latest);
    const auto b = parseVersion (productVersion);

    for (size_t i = 0; i < 4; ++i)
        if (a[i] != b[i])
            return a[i] > b[i];

    return false;
}

namespace
{
    bool isAsciiHexDigit (juce::juce_wchar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool isAsciiLetterOrDigit (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    // Whether every character may stand in an address as it is: RFC 3986's unreserved and
    // reserved characters and "%" starting a percent-escape, less the single quote. White space,
    // controls, quotes, "\", "<", ">", "{", "}", "|", "^", "`" and anything beyond ASCII are out:
    // such an address reaches the desktop's opener, which may hand it to scripts of its own.
    bool hasOnlyAddressCharacters (const juce::String& url)
    {
        const juce::String symbols ("-._~:/?#[]@!$&()*+,;=");

        for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '%')
            {
                if (! isAsciiHexDigit (p[1]) || ! isAsciiHexDigit (p[2]))
                    return false;
            }
            else if (! isAsciiLetterOrDigit (c) && ! symbols.containsChar (c))
            {
                return false;
            }
        }

        return true;
    }
}

juce::String UpdateChecker::applyDownloadAddressRule (const juce::String& url) const
{
    const auto liesOn = [&url] (const juce::String& site)
    {
        return site.isNotEmpty() && (url == site || url.startsWith (site + "/"));
    };

    if ((liesOn (addresses.makerSiteUrl) || liesOn (addresses.makerSiteAltUrl)) && hasOnlyAddressCharacters (url))
        return url;

    return addresses.productPageUrl;
}
