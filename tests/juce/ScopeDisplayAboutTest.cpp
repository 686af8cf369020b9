// The about page: its texts, its link areas and clicks, the update link and the ringing trace.
#include "ScopeDisplayTestSupport.h"

#include "ShellLauncher.h"

using namespace scopetest;
using widgettest::leftButton;
using widgettest::makeMouseEvent;
using widgettest::rightButton;

namespace
{
/** A display on the ABOUT page, with every address a click would open recorded instead. */
struct AboutRig : ScopeRig
{
    explicit AboutRig (int width = 916, int height = 740, double rate = 44100.0)
        : ScopeRig (rate, width, height)
    {
        set ("settings", 2.0f);
        display->syncWithParameters();
    }

    void click (juce::Point<float> position, juce::ModifierKeys mods = leftButton)
    {
        display->mouseDown (makeMouseEvent (*display, position, mods));
    }

    void offerUpdate (const juce::String& version, const juce::String& url)
    {
        display->updateResult.updateAvailable = true;
        display->updateResult.latestVersion = version;
        display->updateResult.downloadUrl = url;
    }

    juce::StringArray opened;
    halvex::platform::ScopedShellLauncher recorder { { [] (const juce::File&) {},
                                                       [this] (const juce::String& address) { opened.add (address); } } };
};

TEST (ScopeAboutPage, ShowsTheSettingsAndTheBuild)
{
    AboutRig rig;
    // The version is the project's, the one the update check compares with.
    EXPECT_EQ (ScopeDisplay::getAboutVersionLine(), "V" HALVEX_PROJECT_VERSION "     BETA");

    const auto lines = rig.display->getAboutSettingsLines();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "MODE  PLATE     DECAY  2.70 s     PRE  20 ms");
    EXPECT_EQ (lines[1], "SIZE  100 %     WET  30 %     HI-CUT  12.0 kHz");
    EXPECT_EQ (lines[2], "SAMPLE RATE  44100 Hz     VST3     " + ScopeDisplay::getBuildDate());

    // The compiler's date: a three-letter month, the day and the year.
    const auto date = juce::StringArray::fromTokens (ScopeDisplay::getBuildDate(), " ", {});
    ASSERT_EQ (date.size(), 3) << ScopeDisplay::getBuildDate();
    EXPECT_TRUE (juce::StringArray ({ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" })
                     .contains (date[0]));
    EXPECT_TRUE (date[1].getIntValue() >= 1 && date[1].getIntValue() <= 31);
    EXPECT_GE (date[2].getIntValue(), 2024);

    rig.processor->scopeSampleRate.store (88200.4f);
    rig.set ("mode", 0.0f);
    EXPECT_TRUE (rig.display->getAboutSettingsLines()[2].startsWith ("SAMPLE RATE  88200 Hz"));
    EXPECT_TRUE (rig.display->getAboutSettingsLines()[0].startsWith ("MODE  ROOM     DECAY  "));
}

TEST (ScopeAboutPage, LinksReadAsTheirAddressesWithoutTheScheme)
{
    EXPECT_EQ (ScopeDisplay::withoutScheme ("https://www.quillax.example"), "www.quillax.example");
    EXPECT_EQ (ScopeDisplay::withoutScheme ("http://quillax.example/support"), "quillax.example/support");
    EXPECT_EQ (ScopeDisplay::withoutScheme ("quillax.example"), "quillax.example");
    EXPECT_TRUE (halvex::platform::isWebAddress (ScopeDisplay::makerSiteUrl));
    EXPECT_TRUE (halvex::platform::isWebAddress (ScopeDisplay::supportPageUrl));
}

TEST (ScopeAboutPage, TheLinkWidthIsTheFontsStringWidth)
{
    // JUCE 7 measures with Font::getStringWidthFloat; it agrees with a glyph arrangement.
    const auto font = ScopeDisplay::makePanelFont (37.0f);
    const juce::String text = ScopeDisplay::withoutScheme (ScopeDisplay::makerSiteUrl);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    EXPECT_NEAR (font.getStringWidthFloat (text), glyphs.getBoundingBox (0, -1, true).getWidth(), 1.0f);
}

TEST (ScopeAboutPage, LinkAreasFollowTheSize)
{
    juce::Rectangle<float> site[2], support[2];
    const int widths[] = { 229, 916 };

    for (int i = 0; i < 2; ++i)
    {
        AboutRig rig (widths[i], juce::roundToInt (widths[i] * 1480.0 / 1832.0));
        EXPECT_TRUE (rig.display->siteLinkArea.isEmpty());   // nothing until the page is painted
        rig.snapshot();
        site[i] = rig.display->siteLinkArea;
        support[i] = rig.display->supportLinkArea;

        const auto s = widths[i] / 1832.0f;
        EXPECT_NEAR (site[i].getCentreX(), widths[i] / 2.0f, 0.01f);
        EXPECT_NEAR (site[i].getY(), s * 610.0f - 0.85f * 74.0f * s, 0.01f);
        EXPECT_NEAR (site[i].getHeight(), 1.5f * 74.0f * s, 0.01f);
        EXPECT_NEAR (support[i].getY(), s * 1125.0f - 0.85f * 68.0f * s, 0.01f);
        EXPECT_NEAR (support[i].getHeight(), 1.5f * 68.0f * s, 0.01f);
        EXPECT_GT (site[i].getWidth(), 40.0f * s);
    }

    EXPECT_NEAR (site[1].getWidth() / site[0].getWidth(), 4.0f, 0.2f);
    EXPECT_NEAR (support[1].getWidth() / support[0].getWidth(), 4.0f, 0.2f);
}

TEST (ScopeAboutPage, ALeftClickInALinkOpensItsAddress)
{
    AboutRig rig;
    rig.offerUpdate ("0.4.0", "https://www.quillax.example/plugins/halvex/0.4.0");
    rig.snapshot();
    auto& d = *rig.display;

    rig.click (d.siteLinkArea.getCentre());
    rig.click (d.supportLinkArea.getCentre());
    rig.click (d.updateLinkArea.getCentre());
    rig.click (d.siteLinkArea.getTopLeft());   // the edges: left and top inside, right and bottom outside
    rig.click (d.siteLinkArea.getBottomRight());
    rig.click ({ 5.0f, 5.0f });

    EXPECT_EQ (rig.opened, juce::StringArray ({ ScopeDisplay::makerSiteUrl, ScopeDisplay::supportPageUrl,
                                                "https://www.quillax.example/plugins/halvex/0.4.0",
                                                ScopeDisplay::makerSiteUrl }));
}

TEST (ScopeAboutPage, ClicksThatOpenNothing)
{
    AboutRig rig;
    rig.offerUpdate ("0.4.0", "https://www.quillax.example/plugins/halvex/0.4.0");
    rig.snapshot();
    auto& d = *rig.display;
    const auto site = d.siteLinkArea.getCentre();

    rig.click (site, rightButton);

    d.powerLevel = 0.5f;   // still fading in
    rig.click (site);
    d.powerLevel = 0.51f;
    rig.click (site);
    EXPECT_EQ (rig.opened, juce::StringArray ({ ScopeDisplay::makerSiteUrl }));
    rig.opened.clear();

    // The update was withdrawn: its old area stays behind but is not a link any more.
    d.updateResult.updateAvailable = false;
    rig.click (d.updateLinkArea.getCentre());

    // Only web addresses are ever opened, whatever the update result says.
    d.powerLevel = 1.0f;
    rig.offerUpdate ("0.4.0", "file:///etc/passwd");
    rig.click (d.updateLinkArea.getCentre());

    // Off the ABOUT page the areas are dead.
    rig.set ("settings", 0.0f);
    d.syncWithParameters();
    rig.click (site);

    EXPECT_TRUE (rig.opened.isEmpty()) << rig.opened.joinIntoString (" ");
}

TEST (ScopeAboutPage, ThePointerIsAHandOverTheLinks)
{
    AboutRig rig;
    auto& d = *rig.display;
    const auto isHand = [&d] { return d.getMouseCursor() == juce::MouseCursor::PointingHandCursor; };
    const auto move = [&d] (juce::Point<float> p) { d.mouseMove (makeMouseEvent (d, p, {})); };

    move ({ 458.0f, 305.0f });   // no link area before the first paint
    EXPECT_FALSE (isHand());

    rig.snapshot();
    move (d.supportLinkArea.getCentre());
    EXPECT_TRUE (isHand());
    move ({ 5.0f, 5.0f });
    EXPECT_FALSE (isHand());

    d.powerLevel = 0.2f;   // the power does not matter to the pointer
    move (d.siteLinkArea.getCentre());
    EXPECT_TRUE (isHand());

    rig.offerUpdate ("0.4.0", "https://www.quillax.example/x");
    rig.snapshot();
    const auto update = d.updateLinkArea.getCentre();
    d.updateResult.updateAvailable = false;
    move (update);
    EXPECT_FALSE (isHand());

    rig.set ("settings", 1.0f);
    d.syncWithParameters();
    move (d.siteLinkArea.getCentre());
    EXPECT_FALSE (isHand());
}

TEST (ScopeAboutPage, AnUpdateAddsItsLinkAndLowersTheTrace)
{
    AboutRig rig;
    auto& d = *rig.display;
    const auto s = 0.5f;
    // The upper half of the update link's letters; the ringing trace never reaches that high.
    const auto updateRow = juce::Rectangle<int> (0, juce::roundToInt (s * 1230.0f) - 14, 916, 10);

    const auto plain = rig.snapshot();
    EXPECT_EQ (maxAlpha (plain, updateRow), 0);
    EXPECT_EQ (d.makeRingingTrace (0.0).getBounds().getY(), 1340.0f * s);

    rig.offerUpdate ("0.4.0", "https://www.quillax.example/plugins/halvex/0.4.0");
    const auto withUpdate = rig.snapshot();
    EXPECT_GT (maxAlpha (withUpdate, updateRow), 200);
    EXPECT_NEAR (d.updateLinkArea.getY(), s * 1230.0f - 0.85f * 54.0f * s, 0.01f);
    EXPECT_EQ (d.makeRingingTrace (0.0).getBounds().getY(), 1390.0f * s);
    const auto ringing = d.makeRingingTrace (0.99).getBounds();   // both swings near the front
    EXPECT_GT (ringing.getHeight(), 1.3f * 60.0f * s);
    EXPECT_LE (ringing.getHeight(), 2.0f * 60.0f * s);
    EXPECT_NEAR (ringing.getCentreY(), 1390.0f * s, 10.0f);
}

TEST (ScopeAboutPage, TheTraceRingsBehindItsSweepingFront)
{
    AboutRig rig;
    auto& d = *rig.display;
    const auto s = 0.5f;
    const auto base = 1340.0f * s;

    // At the start of a sweep: flat on the base across the whole width.
    const auto flat = d.makeRingingTrace (0.0);
    EXPECT_EQ (flat.getBounds(), juce::Rectangle<float> (0.0f, base, 915.0f, 0.0f));

    // Just before its end: ringing everywhere, strongest at the right.
    const auto late = d.makeRingingTrace (0.999);
    EXPECT_GT (late.getBounds().getHeight(), 1.3f * 95.0f * s);
    EXPECT_LE (late.getBounds().getHeight(), 2.0f * 95.0f * s);

    const auto deviationAround = [&late, base] (float x0, float x1)
    {
        float most = 0.0f;
        for (juce::Path::Iterator it (late); it.next();)
            if (it.x1 >= x0 && it.x1 < x1)
                most = std::max (most, std::abs (it.y1 - base));
        return most;
    };
    EXPECT_GT (deviationAround (0.0f, 100.0f), 0.0f);
    EXPECT_GT (deviationAround (800.0f, 916.0f), 20.0f * deviationAround (0.0f, 100.0f));

    // Ahead of the front the line stays on the base.
    const auto half = d.makeRingingTrace (0.5);
    for (juce::Path::Iterator it (half); it.next();)
        if (it.x1 >= 0.5f * 915.0f)
            ASSERT_EQ (it.y1, base) << it.x1;
}

/** Pixels that differ between two pictures inside an area. */
int countDifferences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

TEST (ScopeAboutPage, MessagesAndFadingHelpStillShowButNoCaptions)
{
    AboutRig rig;
    auto& d = *rig.display;
    const auto caption = juce::Rectangle<int> (12, 12, 250, 32);
    const auto messageArea = juce::Rectangle<int> (12, 662, 560, 26);
    const auto helpArea = juce::Rectangle<int> (600, 12, 300, 20);

    // The ringing trace crosses the message's line and moves with the clock: hold the clock.
    const auto now = juce::Time::getMillisecondCounter();
    d.millisecondCounter = [now] { return now; };

    const auto page = rig.snapshot();
    d.showMessage ("ABOUT  PAGE  MESSAGE");
    d.setHelpText ("VIEW  DECAY, WAVE or X-Y");
    d.helpLevel = 1.0f;
    const auto overlaid = rig.snapshot();
    d.messageUntil = 0;
    d.helpLevel = 0.0f;
    const auto pageAgain = rig.snapshot();

    EXPECT_GT (maxAlpha (page, { 0, 80, 916, 40 }), 200);   // the title
    EXPECT_EQ (maxAlpha (page, helpArea), 0);
    EXPECT_GT (maxAlpha (overlaid, helpArea), 200);
    EXPECT_EQ (countDifferences (page, pageAgain, messageArea), 0);
    EXPECT_GT (countDifferences (page, overlaid, messageArea), 300);

    // No view caption or zoom caption on the page.
    EXPECT_EQ (maxAlpha (page, caption), 0);
    EXPECT_EQ (maxAlpha (page, { 700, 12, 204, 32 }), 0);
}

TEST (ScopeAboutPagePictures, AtTheThreeEditorSizes)
{
    for (auto size : displaySizes)
    {
        AboutRig rig (size.width, size.height);
        saveDisplayPicture (rig.snapshot(), "about-" + juce::String (size.width));

        rig.offerUpdate ("0.4.0", "https://www.quillax.example/plugins/halvex/0.4.0");
        saveDisplayPicture (rig.snapshot(), "about-update-" + juce::String (size.width));
    }
}
} // namespace
