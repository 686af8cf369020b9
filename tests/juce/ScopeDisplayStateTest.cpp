// The display's state around the tick: construction, power fade and repaints, view changes,
// the preset flash, the help fade and the update result copy.
#include "ProductVersions.h"
#include "ScopeDisplayTestSupport.h"

using namespace scopetest;
using widgettest::RepaintCounter;

namespace
{
TEST (ScopeDisplayState, ConstructionTakesThePowerSwitchAndStartsTheTimer)
{
    auto processor = std::make_unique<HalvexAudioProcessor>();
    {
        // The display is built straight on the processor, without a rig, so its own timer still
        // runs and the checks below see the state the constructor leaves.
        ScopeDisplay display (*processor);
        EXPECT_TRUE (display.isTimerRunning());
        EXPECT_EQ (display.getTimerInterval(), 33);
        EXPECT_EQ (display.powerLevel, 1.0f);
        EXPECT_FALSE (display.firstSync);
        EXPECT_EQ (display.viewLabelUntil, 0u);   // the constructor's own sync does not flash
        EXPECT_FALSE (display.isOpaque());
        EXPECT_TRUE (widgettest::takesClicks (display));
        // No layout has happened yet, so there is no phosphor image until the first resize makes
        // one.
        EXPECT_FALSE (display.phosphorImage.isValid());
        EXPECT_EQ (display.envelopePoints, 0);
        // The idle count starts at 100000, far above any idle limit, so the first frame read
        // starts a capture at once.
        EXPECT_EQ (display.idleFrames, 100000);
    }

    auto* power = processor->apvts.getParameter ("power");
    // With the switch off before construction, the new display takes level 0 at once instead of
    // fading down to it.
    power->setValueNotifyingHost (0.0f);
    ScopeDisplay dark (*processor);
    EXPECT_EQ (dark.powerLevel, 0.0f);
}

TEST (ScopeDisplayState, SwitchingOffTakesTwentyThreeTicksThenOneLastRepaint)
{
    ScopeRig rig (48000.0, 366, 296);
    // Counts repaint requests from here on, so the counts below cover only the ticks of this test.
    auto& repaints = RepaintCounter::attachTo (*rig.display);
    std::vector<float> reported;
    rig.display->onPowerLevel = [&] (float level) { reported.push_back (level); };

    rig.set ("power", 0.0f);
    for (int t = 1; t <= 22; ++t)
    {
        rig.tick();
        ASSERT_GT (rig.display->powerLevel, 0.0f) << t;
        // Each fading tick asks for exactly one repaint, so after tick t there are t requests.
        EXPECT_EQ (repaints.requests, t);
    }

    rig.tick();   // the 23rd tick reaches 0 and still repaints the dark screen
    EXPECT_EQ (rig.display->powerLevel, 0.0f);
    EXPECT_EQ (repaints.requests, 23);

    // Once the screen is dark, further ticks neither repaint nor report a level: the count stays
    // at 23.
    rig.tick (5);
    EXPECT_EQ (repaints.requests, 23);
    ASSERT_EQ (reported.size(), 23u);
    EXPECT_NEAR (reported.front(), 0.78f, 1.0e-6f);
    EXPECT_EQ (reported.back(), 0.0f);

    // Switching on: reported on every tick until the level snaps to 1.
    rig.set ("power", 1.0f);
    reported.clear();
    rig.tick (23);
    ASSERT_EQ (reported.size(), 23u);
    // The first step up is 0.22, as far from 0 as the first step down (0.78) was from 1.
    EXPECT_NEAR (reported.front(), 0.22f, 1.0e-6f);
    EXPECT_EQ (reported.back(), 1.0f);
    for (size_t i = 1; i < reported.size(); ++i)
        EXPECT_GT (reported[i], reported[i - 1]);

    rig.tick (3);
    EXPECT_EQ (reported.size(), 23u);
    // 23 ticks down plus 23 up make 46; the three lit ticks after the snap still repaint, giving
    // 49, though they report nothing.
    EXPECT_EQ (repaints.requests, 49);
}

TEST (ScopeDisplayState, TheFirstTickReportsThePowerLevelOnce)
{
    ScopeRig rig;
    int calls = 0;
    float last = -1.0f;
    rig.display->onPowerLevel = [&] (float level) { ++calls; last = level; };
    // Three ticks at a steady level of 1 report it only on the first, so a listener learns the
    // starting level once.
    rig.tick (3);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (last, 1.0f);
}

TEST (ScopeDisplayState, DarkTicksClearThePhosphor)
{
    ScopeRig rig;
    rig.set ("power", 0.0f);
    rig.tick (23);
    // The pixel is set after the screen has gone dark, so only the next dark tick can have cleared
    // it.
    rig.display->phosphorImage.setPixelAt (5, 5, juce::Colours::white);
    rig.tick();
    EXPECT_EQ (rig.display->phosphorImage.getPixelAt (5, 5).getAlpha(), 0);
}

TEST (ScopeDisplayState, AViewChangeWipesThePhosphorAndBrightensTheCaption)
{
    ScopeRig rig;
    auto& d = *rig.display;
    d.phosphorImage.setPixelAt (3, 3, juce::Colours::white);

    // Setting the view it already shows is no change: the pixel survives and no flash deadline is
    // set.
    rig.set ("view", 0.0f);   // the current view again
    d.syncWithParameters();
    EXPECT_EQ (d.phosphorImage.getPixelAt (3, 3).getAlpha(), 255);
    EXPECT_EQ (d.viewLabelUntil, 0u);

    const auto before = juce::Time::getMillisecondCounter();
    rig.set ("view", 1.0f);
    d.syncWithParameters();
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_EQ (d.view, 1);
    EXPECT_EQ (d.phosphorImage.getPixelAt (3, 3).getAlpha(), 0);
    // The deadline is the counter at the sync plus 1600 ms, so it must lie between the two
    // readings taken around the sync, each plus 1600.
    EXPECT_GE (d.viewLabelUntil, before + 1600);
    EXPECT_LE (d.viewLabelUntil, after + 1600);

    // The scale and the ABOUT page count as changes too; the zoom alone does not.
    for (auto [id, value] : { std::pair { "scale", 1.0f }, std::pair { "settings", 2.0f } })
    {
        // Cleared on each pass so that every parameter has to set its own flash.
        d.viewLabelUntil = 0;
        d.phosphorImage.setPixelAt (3, 3, juce::Colours::white);
        rig.set (id, value);
        d.syncWithParameters();
        EXPECT_GT (d.viewLabelUntil, 0u) << id;
        EXPECT_EQ (d.phosphorImage.getPixelAt (3, 3).getAlpha(), 0) << id;
    }
    EXPECT_TRUE (d.dbScale);
    EXPECT_TRUE (d.aboutPage);

    d.viewLabelUntil = 0;
    // The zoom only updates its field; it neither flashes the caption nor wipes the phosphor.
    rig.set ("zoom", 0.5f);
    d.syncWithParameters();
    EXPECT_EQ (d.zoom, 0.5f);
    EXPECT_EQ (d.viewLabelUntil, 0u);

    rig.set ("settings", 1.0f);   // HELP ON is not the ABOUT page
    d.syncWithParameters();
    EXPECT_FALSE (d.aboutPage);
}

TEST (ScopeDisplayState, TheAboutPageStopsDrawingIntoThePhosphor)
{
    ScopeRig rig;
    rig.set ("view", 1.0f);
    rig.set ("settings", 2.0f);
    // Five ticks of a sine in WAVE view would draw a trace, but on the ABOUT page the phosphor
    // stays empty.
    rig.run (sine (440.0, 48000.0), 5);
    EXPECT_EQ (widgettest::countVisiblePixels (rig.display->phosphorImage), 0);

    rig.set ("settings", 0.0f);
    rig.run (sine (440.0, 48000.0), 1);
    EXPECT_GT (widgettest::countVisiblePixels (rig.display->phosphorImage), 0);
}

TEST (ScopeDisplayState, OnlyALaterPresetChangeFlashesTheStatusLine)
{
    ScopeRig rig;
    rig.processor->currentPresetIndex = 2;
    // The first index seen is only recorded, and a second tick with the same index sets no flash
    // either.
    rig.tick();
    EXPECT_EQ (rig.display->lastPresetIndex, 2);
    EXPECT_EQ (rig.display->presetFlashUntil, 0u);

    rig.tick();
    EXPECT_EQ (rig.display->presetFlashUntil, 0u);

    const auto before = juce::Time::getMillisecondCounter();
    rig.processor->currentPresetIndex = 3;
    rig.tick();
    // The flash deadline is the counter at the tick plus 1800 ms, bracketed by readings before and
    // after.
    EXPECT_GE (rig.display->presetFlashUntil, before + 1800);
    EXPECT_LE (rig.display->presetFlashUntil, juce::Time::getMillisecondCounter() + 1800);
}

TEST (ScopeDisplayState, HelpFadesInByThreeTenthsAndOutToZeroOnTheThirteenthTick)
{
    ScopeRig rig;
    auto& d = *rig.display;
    d.setHelpText ("DECAY  time for the reverb to fall by 60 dB");
    // Setting a text also keeps it as the last one, which the fade out draws once the text is
    // cleared.
    EXPECT_EQ (d.lastHelpText, d.helpText);

    rig.tick();
    // Each tick moves the level three tenths of the way to 1: 0.3 after one tick, then 0.3 + 0.3 ×
    // 0.7 = 0.51.
    EXPECT_NEAR (d.helpLevel, 0.3f, 1.0e-6f);
    rig.tick();
    EXPECT_NEAR (d.helpLevel, 0.51f, 1.0e-6f);

    d.helpLevel = 1.0f;
    d.setHelpText ({});
    EXPECT_EQ (d.lastHelpText, "DECAY  time for the reverb to fall by 60 dB");   // kept for the fade
    for (int t = 1; t <= 12; ++t)
    {
        rig.tick();
        ASSERT_GT (d.helpLevel, 0.0f) << t;
    }
    rig.tick();
    EXPECT_EQ (d.helpLevel, 0.0f);

    // The ABOUT page fades the help out even while a text is set.
    d.setHelpText ("MODE");
    rig.tick (3);
    rig.set ("settings", 2.0f);
    const auto level = d.helpLevel;
    // A text is set, yet the level still falls on the tick after the ABOUT page is chosen.
    rig.tick();
    EXPECT_LT (d.helpLevel, level);
}

TEST (ScopeDisplayState, ShowMessageReplacesTheTextWithAFreshTimeout)
{
    ScopeRig rig;
    rig.display->showMessage ("FIRST");
    const auto firstUntil = rig.display->messageUntil;
    // The pause lets the counter move on, so the second timeout is strictly later than the first.
    juce::Thread::sleep (5);
    rig.display->showMessage ("SECOND");
    EXPECT_EQ (rig.display->message, "SECOND");
    EXPECT_GT (rig.display->messageUntil, firstUntil);
    // A fresh message runs for at most 1700 ms from now.
    EXPECT_LE (rig.display->messageUntil, juce::Time::getMillisecondCounter() + 1700);
}

TEST (ScopeDisplayState, EveryTickCopiesTheUpdateResult)
{
    ScopeRig rig;
    const auto newer = halvex::test::versions::nextMajor();
    rig.processor->updateChecker.publishResult (newer, "https://www.quillax.example/plugins/halvex/" + newer, false, true);
    // A single tick copies the published result into the display; the sequence of 1 shows that one
    // result has been published.
    rig.tick();
    EXPECT_TRUE (rig.display->updateResult.updateAvailable);
    EXPECT_EQ (rig.display->updateResult.latestVersion, newer);
    EXPECT_EQ (rig.display->updateResult.resultSequence, 1);
    EXPECT_FALSE (rig.display->updateResult.downloadUrl.isEmpty());
}

TEST (ScopeDisplayState, NoImageAndNoSizeNeverCrash)
{
    ScopeRig rig;
    rig.display->setBounds (0, 0, 0, 0);
    // Even zero bounds leave a 1 × 1 phosphor image, so the views can still draw into something.
    EXPECT_EQ (rig.display->phosphorImage.getWidth(), 1);
    EXPECT_EQ (rig.display->phosphorImage.getHeight(), 1);

    for (int v = 0; v < 3; ++v)
    {
        rig.set ("view", (float) v);
        rig.run (sine (440.0, 48000.0), 2);
        rig.display->showMessage ("EMPTY");
        rig.display->setHelpText ("HELP");
        // A render of zero size shows no pixel in any view, even with a message and help text set.
        EXPECT_EQ (widgettest::countVisiblePixels (widgettest::render (*rig.display, 0, 0)), 0);
    }

    // Before the first layout there is no image at all: the tick still repaints.
    auto processor = std::make_unique<HalvexAudioProcessor>();
    ScopeDisplay display (*processor);
    // The timer is stopped so that only the hand-called tick below counts as a repaint.
    display.stopTimer();
    auto& repaints = RepaintCounter::attachTo (display);
    display.timerCallback();
    EXPECT_FALSE (display.phosphorImage.isValid());
    // Without any image the tick still asks for one repaint and leaves the image invalid.
    EXPECT_EQ (repaints.requests, 1);
}
} // namespace
