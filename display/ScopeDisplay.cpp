/*
 * Turns the processor's parameters and envelope frames into the screen's state on each 33 ms tick.
 * Each tick eases the power brightness, follows the view, scale and zoom parameters, sizes the
 * DECAY buffers to the current window, and drains the processor's envelope FIFO into a triggered
 * capture. captureFrame compares each input level with a decaying peak and fills inputEnvelope and
 * wetEnvelope from position 0 until one window's worth of frames is stored. The window length, the
 * WAVE timebase and the zoom caption all come from the copied zoom value, where anything below
 * autoZoomBelow means AUTO. The tick ends by wiping or redrawing the phosphor layer and then
 * repainting.
 */
#include "ScopeDisplay.h"

#include "DisplaySignal.h"

#include <cmath>

namespace
{
    // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; parameter indices
    // and the envelope size are rounded here.
    int roundHalfAwayFromZero (double value)
    {
        return static_cast<int> (std::round (value));
    }

    // The DECAY windows AUTO chooses from, in seconds.
    constexpr double autoDecayWindows[] = { 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0 };
}

//==============================================================================
juce::String formatTimePerDivision (double secondsPerDivision)
{
    const auto s = secondsPerDivision;

    // Seconds from 1 s up, with one decimal below 10 s; below 1 ms, two decimals: 17.3 gives "17
    // s/DIV", 0.0042 gives "4.2 ms/DIV" and 0.00005 gives "0.05 ms/DIV".
    if (s >= 1.0)
        return (s < 10.0 ? juce::String (s, 1) : juce::String (juce::roundToInt (s))) + " s/DIV";

    const auto ms = s * 1000.0;

    if (ms < 1.0)
        return juce::String (ms, 2) + " ms/DIV";

    return (ms < 10.0 ? juce::String (ms, 1) : juce::String (juce::roundToInt (ms))) + " ms/DIV";
}

//==============================================================================
ScopeDisplay::ScopeDisplay (HalvexAudioProcessor& processor)
    : audioProcessor (processor)
{
    setOpaque (false);
    setInterceptsMouseClicks (true, false);

    auto& apvts = audioProcessor.apvts;
    decayValue = apvts.getRawParameterValue ("decay");
    predelayValue = apvts.getRawParameterValue ("predelay");
    viewValue = apvts.getRawParameterValue ("view");
    scaleValue = apvts.getRawParameterValue ("scale");
    zoomValue = apvts.getRawParameterValue ("zoom");
    settingsValue = apvts.getRawParameterValue ("settings");
    powerValue = apvts.getRawParameterValue ("power");

    // Opening the editor with the power on shows the screen at once, without a fade-in.
    powerLevel = powerValue->load() > 0.5f ? 1.0f : 0.0f;

    // Because firstSync is set, this call adopts the current view and flags without wiping the
    // phosphor or showing the view label.
    syncWithParameters();
    startTimer (tickMs);
}

ScopeDisplay::~ScopeDisplay()
{
    stopTimer();
}

float ScopeDisplay::fadeFactorForView (int viewIndex)
{
    switch (viewIndex)
    {
        case 1:  return 0.70f;
        case 2:  return 0.80f;
        default: return 0.55f;
    }
}

float ScopeDisplay::getSampleRate() const
{
    return display::finiteOrZero (audioProcessor.scopeSampleRate.load());
}

//==============================================================================
void ScopeDisplay::timerCallback()
{
    const auto oldLevel = powerLevel;

    // The order matters: the frame rate is updated before the buffers are sized from it, and the
    // buffers are sized before captureFrame writes into them up to envelopePoints.
    easePowerLevel();
    syncWithParameters();
    updateEnvelopeFrameRate();
    sizeEnvelopeBuffers();
    readEnvelopeFrames();
    copyUpdateResult();

    const auto now = millisecondCounter();

    // Help fade: no snap at the top, a snap to 0 near the bottom.
    const auto helpTarget = (helpText.isNotEmpty() && ! aboutPage) ? 1.0f : 0.0f;
    // Each tick closes 30% of the gap, so from 1 the level falls to 0.7, 0.49, 0.343 and so on,
    // and snaps to 0 on the thirteenth tick.
    helpLevel += (helpTarget - helpLevel) * 0.3f;
    if (helpLevel < 0.01f)
        helpLevel = 0.0f;

    // The first preset seen after construction does not flash the status line.
    const auto presetIndex = audioProcessor.currentPresetIndex.load();
    if (presetIndex != lastPresetIndex)
    {
        if (lastPresetIndex >= 0)
            presetFlashUntil = now + presetFlashMs;
        lastPresetIndex = presetIndex;
    }

    if (powerLevel <= 0.0f)
    {
        clearPhosphor();

        // The tick on which the level reached 0 still repaints; later dark ticks do not.
        if (! (oldLevel > 0.0f))
            return;
    }
    else if (! aboutPage && phosphorImage.isValid())
    {
        drawPhosphor();
    }

    repaint();
}

void ScopeDisplay::easePowerLevel()
{
    const auto target = powerValue->load() > 0.5f ? 1.0f : 0.0f;

    // Each tick closes 22% of the gap, so switching on goes 0.22, 0.392 and so on, and snaps to 1
    // on the 23rd tick, once within 0.004.
    powerLevel += (target - powerLevel) * 0.22f;
    if (std::abs (target - powerLevel) < 0.004f)
        powerLevel = target;

    // != is true for NaN too, so an unordered pair counts as a change.
    if (onPowerLevel && powerLevel != reportedPowerLevel)
    {
        reportedPowerLevel = powerLevel;
        onPowerLevel (powerLevel);
    }
}

void ScopeDisplay::updateEnvelopeFrameRate()
{
    const auto sr = static_cast<double> (getSampleRate());

    // Before the first prepareToPlay there may be no rate: keep the last frame rate.
    if (sr <= 0.0)
        return;

    // The hop is sr / 200 rounded, but at least 16 samples: 48 kHz gives 240 and exactly 200
    // frames per second, 44.1 kHz gives 221 and about 199.5, and rates below 3100 Hz stay at the
    // 16-sample floor.
    const auto hop = std::max (16.0, std::round (sr / 200.0));
    envelopeFrameRate = static_cast<float> (sr / hop);
}

void ScopeDisplay::sizeEnvelopeBuffers()
{
    const auto w = getDecayWindowSeconds();

    if (std::abs (w - decayWindowSeconds) <= w * 1e-6 && envelopePoints != 0)
        return;

    decayWindowSeconds = w;
    envelopePoints = juce::jlimit (20, 12000, roundHalfAwayFromZero (w * envelopeFrameRate));
    inputEnvelope.assign ((size_t) envelopePoints, 0.0f);
    wetEnvelope.assign ((size_t) envelopePoints, 0.0f);
    capturePosition = 0;
    capturing = false;
    // The large idle count makes the first untriggered frame start a capture at once, so a new
    // window fills without waiting for the idle limit.
    idleFrames = idleFramesAfterWindowChange;
}

void ScopeDisplay::readEnvelopeFrames()
{
    // The writer publishes the count after the frames it covers: read it once and consume only
    // the frames below it.
    const auto writeCount = audioProcessor.envelopeWriteCount.load (std::memory_order_acquire);

    // Unsigned subtraction gives the pending count even across the counter's wrap; a reader more
    // than 8128 frames behind skips to the newest 2048.
    if (writeCount - envelopeReadPos > maxPendingFrames)
        envelopeReadPos = writeCount - catchUpFrames;

    constexpr auto mask = (juce::uint32) HalvexAudioProcessor::envelopeFifoSize - 1;

    while (envelopeReadPos != writeCount)
    {
        const auto& frame = audioProcessor.envelopeFifo[envelopeReadPos & mask];
        captureFrame (display::sanitiseLevel (frame.in.load (std::memory_order_relaxed)),
                      display::sanitiseLevel (frame.wet.load (std::memory_order_relaxed)));
        ++envelopeReadPos;
    }
}

void ScopeDisplay::copyUpdateResult()
{
    // The result is copied under the checker's lock and moved into place after the lock is
    // released, so the lock is held only for the copy.
    UpdateResult copy;
    {
        const juce::ScopedLock lock (audioProcessor.updateChecker.resultLock);
        copy = audioProcessor.updateChecker.result;
    }
    updateResult = std::move (copy);
}

void ScopeDisplay::clearPhosphor()
{
    if (phosphorImage.isValid())
        phosphorImage.clear (phosphorImage.getBounds());
}

//==============================================================================
void ScopeDisplay::startCapture()
{
    capturePosition = 0;
    idleFrames = 0;
    capturing = true;
}

void ScopeDisplay::captureFrame (float in, float wet)
{
    // The reference jumps to any new peak and otherwise decays by a factor of e every two seconds:
    // at 200 frames per second each frame multiplies it by exp(-1/400).
    triggerPeak = std::max (in, triggerPeak * std::exp (-1.0f / (2.0f * envelopeFrameRate)));
    const auto threshold = std::max (0.4f * triggerPeak, 0.003f);

    // A rising crossing starts a capture, except during the first half of a running one.
    if (in > threshold && previousInput <= threshold
        && (! capturing || capturePosition >= envelopePoints / 2))
        startCapture();

    previousInput = in;

    if (capturing)
    {
        inputEnvelope[(size_t) capturePosition] = in;
        wetEnvelope[(size_t) capturePosition] = wet;

        if (++capturePosition >= envelopePoints)
        {
            capturing = false;
            idleFrames = 0;
        }
        return;
    }

    // Without a trigger a capture starts on its own, so the DECAY view never freezes.
    ++idleFrames;
    // The limit is a quarter of the window, at least 0.4 s, counted in frames: a 2 s window at 200
    // frames per second starts a capture once more than 100 idle frames have passed.
    const auto idleLimit = static_cast<int> (std::max (decayWindowSeconds * 0.25, 0.4) * (double) envelopeFrameRate);
    if (idleFrames > idleLimit)
        startCapture();
}

//==============================================================================
void ScopeDisplay::syncWithParameters()
{
    const auto v = juce::jlimit (0, 2, roundHalfAwayFromZero (viewValue->load()));
    const auto about = roundHalfAwayFromZero (settingsValue->load()) == 2;
    const auto db = roundHalfAwayFromZero (scaleValue->load()) == 1;
    zoom = zoomValue->load();

    if (! firstSync && v == view && about == aboutPage && db == dbScale)
        return;

    if (! firstSync)
    {
        clearPhosphor();
        viewLabelUntil = millisecondCounter() + viewLabelMs;
    }

    view = v;
    aboutPage = about;
    dbScale = db;
    firstSync = false;
}

double ScopeDisplay::getDecayWindowSeconds() const
{
    // AUTO picks the shortest window that holds the pre-delay plus 0.7 of the decay: 20 ms of
    // pre-delay and a 2.5 s decay need 1.77 s and get the 2 s window.
    if (zoom < autoZoomBelow)
    {
        const auto need = (double) predelayValue->load() * 0.001 + (double) decayValue->load() * 0.7;

        for (auto window : autoDecayWindows)
            if (window >= need)
                return window;

        return 50.0;
    }

    // Manual zoom maps exponentially from 50 s at zoom 0 to 0.2 s at zoom 1.
    return 50.0 * std::pow (0.004, (double) zoom);
}

double ScopeDisplay::getWaveTimebaseMs() const
{
    if (zoom < autoZoomBelow)
        return 2.0;

    return 20.0 * std::pow (0.0025, (double) zoom);
}

juce::String ScopeDisplay::getZoomCaption()
{
    syncWithParameters();

    const auto isAuto = zoom < autoZoomBelow;

    switch (view)
    {
        case 0:
            // The window spans ten divisions, so a 2 s window reads "200 ms/DIV".
            return (isAuto ? "ZOOM  AUTO   " : "WINDOW  ") + formatTimePerDivision (getDecayWindowSeconds() / 10.0);
        case 1:
            return (isAuto ? "ZOOM  AUTO   " : "TIMEBASE  ") + formatTimePerDivision (getWaveTimebaseMs() * 0.001);
        default:
            // The gain is 10^(2 * zoom): zoom 0.5 gives "x10.0" and zoom 1 gives "x100.0".
            return isAuto ? juce::String ("ZOOM  AUTO")
                          : "GAIN  x" + juce::String (std::pow (10.0, 2.0 * (double) zoom), 1);
    }
}

juce::String ScopeDisplay::getViewName() const
{
    switch (view)
    {
        case 1:  return "WAVE";
        case 2:  return "X-Y";
        default: return "DECAY";
    }
}
