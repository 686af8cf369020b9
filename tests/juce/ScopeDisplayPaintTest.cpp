// The screen's paint over the phosphor image: power fade, captions, dB labels, the message's
// fade, the help box, and reference pictures of every view at the three editor sizes.
#include "ScopeDisplayTestSupport.h"

#include <tuple>

using namespace scopetest;

namespace
{

/** The alpha of fully covered text in phosphor at alpha a over its own shadow at 0.35 a. */
float textOverShadowAlpha (float a)
{
    const auto text = std::round (a * 255.0f) / 255.0f;
    const auto shadow = std::round (0.35f * a * 255.0f) / 255.0f;
    return 255.0f * (text + shadow * (1.0f - text));
}

struct PaintRig : ScopeRig
{
    // Messages and flashes last under two seconds, which a paint can take on a loaded machine:
    // the screen's clock stands still unless a test moves it.
    PaintRig() : ScopeRig (48000.0, width, height)
    {
        const auto now = juce::Time::getMillisecondCounter();
        display->millisecondCounter = [now] { return now; };
    }

    /** Syncs the parameters without the caption's flash, so captions can be compared. */
    void syncQuietly()
    {
        display->syncWithParameters();
        display->viewLabelUntil = 0;
    }
};

TEST (ScopeDisplayPaint, PowerZeroDrawsNothingAndHalfDrawsAtHalfOpacity)
{
    PaintRig rig;
    auto& d = *rig.display;
    d.phosphorImage.clear ({ 300, 300, 100, 100 }, juce::Colours::white);
    d.showMessage ("SAVED  ROOM");
    d.setHelpText ("HELP");
    d.helpLevel = 1.0f;

    EXPECT_EQ (rig.snapshot().getPixelAt (350, 350).getAlpha(), 255);

    d.powerLevel = 0.5f;
    const auto half = rig.snapshot();
    EXPECT_NEAR (half.getPixelAt (350, 350).getAlpha(), 128, 1);
    EXPECT_LE (maxAlpha (half, { 12, 662, 560, 26 }), 127);   // the message fades too

    d.powerLevel = 0.0f;
    EXPECT_EQ (widgettest::countVisiblePixels (rig.snapshot()), 0);
}

// The screen's times are values of the 32-bit millisecond counter, which wraps every 49.7 days.
// Every fade and flash must look the same wherever the counter stood when it began: far from
// the wrap, with its end beyond the wrap, begun 200 s before the wrap and looked at after it, and
// around the middle of the range, where a signed difference turns over.
constexpr juce::uint32 clockOrigins[] = { 5000000u, 0xffffffffu - 1000u, 0xffffffffu - 199999u, 0x7fffff00u };

struct MessageCase
{
    juce::uint32 elapsedMs;
    float alpha;
};

std::ostream& operator<< (std::ostream& out, const MessageCase& c) { return out << c.elapsedMs << " ms"; }

class ScopeMessageFade : public ::testing::TestWithParam<std::tuple<juce::uint32, MessageCase>> {};

TEST_P (ScopeMessageFade, StandsForOneSecondThenFadesOverTheLastSixHundredEighty)
{
    const auto [origin, c] = GetParam();
    PaintRig rig;
    auto& d = *rig.display;

    auto now = origin;
    d.millisecondCounter = [&now] { return now; };
    d.showMessage ("UPDATE CHECK FAILED  (offline?)");
    now += c.elapsedMs;

    const auto image = rig.snapshot();
    const auto area = juce::Rectangle<int> (12, 662, 560, 26);
    if (c.alpha == 0.0f)
        EXPECT_EQ (maxAlpha (image, area), 0);
    else
        EXPECT_NEAR (maxAlpha (image, area), textOverShadowAlpha (c.alpha), 3.0f);
}

// A message long gone stays gone: 200 s later, and 24.9 and 36.8 days later (past half the
// counter's range, where a signed difference would bring it back).
INSTANTIATE_TEST_SUITE_P (Times, ScopeMessageFade,
                          ::testing::Combine (::testing::ValuesIn (clockOrigins),
                                              ::testing::Values (MessageCase { 0, 0.95f }, MessageCase { 1020, 0.95f },
                                                                 MessageCase { 1360, 0.475f }, MessageCase { 1700, 0.0f },
                                                                 MessageCase { 200000, 0.0f },
                                                                 MessageCase { 0x80000000u + 1000u, 0.0f },
                                                                 MessageCase { 0xc0000000u, 0.0f })));

class ScopeFlashes : public ::testing::TestWithParam<juce::uint32> {};

TEST_P (ScopeFlashes, TheViewCaptionAndThePresetLineBrightenForTheirTimeOnly)
{
    const auto origin = GetParam();
    PaintRig rig;
    auto& d = *rig.display;
    const auto caption = juce::Rectangle<int> (12, 12, 250, 32);
    const auto statusLine = juce::Rectangle<int> (0, 698, width, 28);

    auto now = origin;
    d.millisecondCounter = [&now] { return now; };
    rig.tick();   // the first preset index seen

    rig.set ("view", 1.0f);
    rig.processor->currentPresetIndex = 1;
    rig.tick();
    d.phosphorImage.clear (d.phosphorImage.getBounds());   // only the texts are looked at

    struct Step
    {
        juce::uint32 elapsedMs;
        bool captionBright, presetLineBright;
    };

    const Step steps[] = { { 0, true, true }, { 1599, true, true }, { 1600, false, true }, { 1799, false, true },
                           { 1800, false, false }, { 200000, false, false }, { 0x80000000u + 1000u, false, false },
                           { 0xc0000000u, false, false } };

    for (auto step : steps)
    {
        now = origin + step.elapsedMs;
        const auto image = rig.snapshot();
        EXPECT_NEAR (maxAlpha (image, caption), textOverShadowAlpha (step.captionBright ? 0.95f : 0.38f), 3.0f)
            << step.elapsedMs << " ms";
        EXPECT_NEAR (maxAlpha (image, statusLine), textOverShadowAlpha (step.presetLineBright ? 0.95f : 0.5f), 3.0f)
            << step.elapsedMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P (ClockOrigins, ScopeFlashes, ::testing::ValuesIn (clockOrigins));

TEST (ScopeDisplayPaint, NothingFlashesBeforeItWasSetPastHalfTheCountersRange)
{
    // Deadlines start at 0; after 24.9 days of uptime 0 lies more than half the range away.
    PaintRig rig;
    auto& d = *rig.display;
    d.millisecondCounter = [] { return 0x90000000u; };

    const auto image = rig.snapshot();
    EXPECT_NEAR (maxAlpha (image, { 12, 12, 250, 32 }), textOverShadowAlpha (0.38f), 3.0f);
    EXPECT_NEAR (maxAlpha (image, { 0, 698, width, 28 }), textOverShadowAlpha (0.5f), 3.0f);

    d.message = "NEVER SHOWN";
    EXPECT_EQ (maxAlpha (rig.snapshot(), { 12, 662, 560, 26 }), 0);
}

TEST (ScopeDisplayPaint, DbLabelsOnlyInTheDecayViewWithTheDbScale)
{
    PaintRig rig;
    const auto labelColumn = juce::Rectangle<int> (800, 60, 116, 620);
    const auto caption = juce::Rectangle<int> (0, 0, 300, 50);

    struct Case { int view; int scale; bool labels; };
    const Case cases[] = { { 0, 1, true }, { 0, 0, false }, { 1, 1, false }, { 2, 1, false } };

    juce::Image captions[3][2];
    for (auto c : cases)
    {
        rig.set ("view", (float) c.view);
        rig.set ("scale", (float) c.scale);
        rig.syncQuietly();
        const auto image = rig.snapshot();
        EXPECT_EQ (maxAlpha (image, labelColumn) > 0, c.labels) << c.view << " " << c.scale;
        captions[c.view][c.scale] = image.getClippedImage (caption).createCopy();
    }

    // "DECAY  dB" is wider than "DECAY"; WAVE never carries "  dB".
    rig.set ("view", 0.0f);
    rig.set ("scale", 0.0f);
    rig.syncQuietly();
    EXPECT_GT (visibleBounds (captions[0][1]).getWidth(), visibleBounds (rig.snapshot().getClippedImage (caption)).getWidth() + 20);

    rig.set ("view", 1.0f);
    rig.syncQuietly();
    const auto waveLin = rig.snapshot().getClippedImage (caption);
    EXPECT_EQ (visibleBounds (waveLin), visibleBounds (captions[1][1]));
    EXPECT_EQ (maxAlpha (waveLin, waveLin.getBounds()), maxAlpha (captions[1][1], waveLin.getBounds()));
}

TEST (ScopeDisplayPaint, TheViewCaptionBrightensAfterAChange)
{
    PaintRig rig;
    const auto caption = juce::Rectangle<int> (12, 12, 250, 32);
    const auto dim = maxAlpha (rig.snapshot(), caption);
    EXPECT_NEAR (dim, textOverShadowAlpha (0.38f), 3.0f);

    rig.set ("view", 2.0f);
    rig.display->syncWithParameters();
    EXPECT_NEAR (maxAlpha (rig.snapshot(), caption), textOverShadowAlpha (0.95f), 3.0f);
}

TEST (ScopeDisplayPaint, TheZoomCaptionGivesWayToTheHelp)
{
    PaintRig rig;
    auto& d = *rig.display;
    const auto corner = juce::Rectangle<int> (704, 12, 200, 32);

    EXPECT_NEAR (maxAlpha (rig.snapshot(), corner), textOverShadowAlpha (0.4f), 3.0f);

    d.helpLevel = 0.5f;   // no help text: the corner shows only the fading caption
    EXPECT_NEAR (maxAlpha (rig.snapshot(), corner), textOverShadowAlpha (0.2f), 3.0f);

    d.helpLevel = 1.0f;
    EXPECT_EQ (maxAlpha (rig.snapshot(), corner), 0);
}

/** Bands of consecutive rows holding help pixels in the top-right help box. */
int countTextLines (const juce::Image& image)
{
    const auto box = juce::Rectangle<int> (366, 0, 550, 120);
    int lines = 0;
    bool inLine = false;
    for (int y = box.getY(); y < box.getBottom(); ++y)
    {
        const auto rowHasText = maxAlpha (image, { box.getX(), y, box.getWidth(), 1 }) > 100;   // above the zoom caption's
        if (rowHasText && ! inLine)
            ++lines;
        inLine = rowHasText;
    }
    return lines;
}

TEST (ScopeDisplayPaint, HelpIsSetRightAlignedOnAtMostTwoLines)
{
    PaintRig rig;
    auto& d = *rig.display;
    d.helpLevel = 1.0f;

    d.setHelpText ("MODE");
    const auto shortHelp = rig.snapshot();
    EXPECT_EQ (countTextLines (shortHelp), 1);
    EXPECT_NEAR (visibleBounds (shortHelp, 100, { 366, 0, 550, 120 }).getRight(), 904, 3);

    d.setHelpText ("DECAY  the time the reverb takes to fall by sixty decibels after the input stops, "
                   "from a tenth of a second up to thirty seconds; double-click to reset, alt-click to type");
    EXPECT_EQ (countTextLines (rig.snapshot()), 2);

    d.setHelpText ({});   // fading out with its last words
    d.helpLevel = 0.5f;
    EXPECT_EQ (countTextLines (rig.snapshot()), 2);

    d.lastHelpText = {};
    EXPECT_EQ (countTextLines (rig.snapshot()), 0);
}

TEST (ScopeDisplayPaint, TheUpdateBadgeAndTheFlashingPresetLine)
{
    PaintRig rig;
    auto& d = *rig.display;
    const auto badge = juce::Rectangle<int> (12, 46, 250, 26);
    const auto statusLine = juce::Rectangle<int> (0, 698, width, 28);

    EXPECT_EQ (maxAlpha (rig.snapshot(), badge), 0);
    EXPECT_NEAR (maxAlpha (rig.snapshot(), statusLine), textOverShadowAlpha (0.5f), 3.0f);

    d.updateResult.updateAvailable = true;
    d.updateResult.latestVersion = "0.4.0";
    d.presetFlashUntil = d.millisecondCounter() + 1800;
    const auto image = rig.snapshot();
    EXPECT_NEAR (maxAlpha (image, badge), textOverShadowAlpha (0.6f), 3.0f);
    EXPECT_NEAR (maxAlpha (image, statusLine), textOverShadowAlpha (0.95f), 3.0f);
}

TEST (ScopeDisplayPaint, ResizedMakesAClearedImageOfTheNewSize)
{
    PaintRig rig;
    auto& d = *rig.display;
    d.phosphorImage.setPixelAt (1, 1, juce::Colours::white);
    d.setBounds (0, 0, 366, 296);
    EXPECT_EQ (d.phosphorImage.getWidth(), 366);
    EXPECT_EQ (d.phosphorImage.getHeight(), 296);
    EXPECT_EQ (d.phosphorImage.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (widgettest::countVisiblePixels (d.phosphorImage), 0);
}

//==============================================================================
// Reference pictures: every view live, a message, the help and the half-faded power, at the
// display sizes of the smallest, initial and largest editor.

/** Noise onsets every 1.2 s, each ringing on as a fading 330 Hz tone, slightly wider on the right. */
StereoSignal plucks (double sampleRate)
{
    auto random = std::make_shared<juce::Random> (11);
    return [=] (juce::int64 i)
    {
        const auto period = (juce::int64) (1.2 * sampleRate);
        const auto t = (double) (i % period) / sampleRate;
        const auto envelope = (float) std::exp (-t * 6.0);
        const auto tone = 0.5f * envelope * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * t);
        const auto click = t < 0.01 ? 0.4f * (random->nextFloat() * 2.0f - 1.0f) : 0.0f;
        return std::make_pair (tone + click, 0.8f * tone + click);
    };
}

TEST (ScopeDisplayPictures, EveryViewAtTheThreeEditorSizes)
{
    struct ViewCase { const char* name; int view; int scale; };
    const ViewCase views[] = { { "decay-lin", 0, 0 }, { "decay-db", 0, 1 }, { "wave", 1, 0 }, { "xy", 2, 0 } };

    for (auto size : displaySizes)
    {
        for (auto v : views)
        {
            ScopeRig rig (48000.0, size.width, size.height);
            rig.set ("view", (float) v.view);
            rig.set ("scale", (float) v.scale);
            const auto signal = plucks (48000.0);
            rig.run (signal, 45);   // past the second onset
            const auto name = juce::String (v.name) + "-" + juce::String (size.width);
            saveDisplayPicture (rig.snapshot(), name);
            EXPECT_GT (widgettest::countVisiblePixels (rig.display->phosphorImage), 0) << name;
        }

        ScopeRig rig (48000.0, size.width, size.height);
        rig.run (plucks (48000.0), 30);

        const auto now = juce::Time::getMillisecondCounter();
        rig.display->millisecondCounter = [now] { return now; };
        rig.display->showMessage ("SAVED  VOCAL PLATE");
        saveDisplayPicture (rig.snapshot(), "message-" + juce::String (size.width));

        rig.display->messageUntil = 0;
        rig.display->setHelpText ("PRE-DELAY  time before the reverb starts, 0 to 200 ms; "
                                  "double-click to reset, alt-click to type a value");
        rig.display->helpLevel = 1.0f;
        saveDisplayPicture (rig.snapshot(), "help-" + juce::String (size.width));

        rig.display->helpLevel = 0.0f;
        rig.display->powerLevel = 0.5f;
        saveDisplayPicture (rig.snapshot(), "power-half-" + juce::String (size.width));
    }
}
} // namespace
