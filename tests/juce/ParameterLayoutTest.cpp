/*
 * Checks the processor's parameter layout and the halvex text conversions behind it: the ids,
 * names, order, ranges, defaults and skews of the thirteen parameters, the choice lists, and how
 * values are shown and typed text is read. The fixture builds a fresh HalvexAudioProcessor for
 * each test and looks parameters up through its apvts, so no test sees another's parameter
 * changes. Typed text goes through getValueForText, which yields a normalised value, and then back
 * through convertFrom0to1. The expectations are therefore in seconds, milliseconds, hertz or
 * factors rather than 0 to 1.
 */
#include "HalvexAudioProcessor.h"
#include "ParameterText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace
{
class ParameterLayoutTest : public ::testing::Test
{
protected:
    std::unique_ptr<HalvexAudioProcessor> processor = std::make_unique<HalvexAudioProcessor>();

    juce::RangedAudioParameter& parameter (const char* id)
    {
        // Throwing turns a missing id into a failed test that names the id, instead of a null
        // dereference.
        auto* p = processor->apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("missing parameter ") + id);
        return *p;
    }

    // The real-unit value the parameter stores for typed text.
    float valueForText (const char* id, const juce::String& text)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }
};

struct ParameterRow
{
    const char* id;
    const char* name;
    const char* defaultText;
};

TEST_F (ParameterLayoutTest, ThirteenParametersInOrderWithNamesAndDefaultTexts)
{
    const ParameterRow rows[] = {
        { "decay", "Decay", "2.70 s" },
        { "predelay", "Pre-Delay", "20 ms" },
        { "size", "Size", "100 %" },
        { "wet", "Intensity (Wet)", "30 %" },
        { "highcut", "High-Cut", "12.0 kHz" },
        { "lowcut", "Low-Cut", "20 Hz" },
        { "width", "Stereo Width", "100 %" },
        { "mode", "Mode", "PLATE" },
        { "power", "Power", "On" },
        { "zoom", "Display Zoom", "AUTO" },
        { "scale", "Display Scale", "LIN" },
        { "view", "Display View", "DECAY" },
        { "settings", "Display Settings", "HELP OFF" },
    };

    const auto& parameters = processor->getParameters();
    // The loop below indexes both the rows and getParameters by position, so the count has to
    // match first.
    ASSERT_EQ (parameters.size(), 13);

    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), rows[i].id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), rows[i].name);
        // Every label is empty, so units appear only inside the value texts, such as "2.70 s".
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->getCurrentValueAsText(), rows[i].defaultText);
        // The default text is read two ways, from the current value of the fresh processor and
        // from getText of the default, and both must agree.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), rows[i].defaultText);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST_F (ParameterLayoutTest, RangesDefaultsAndMappings)
{
    struct RangeRow { const char* id; float start, end, defaultValue, interval; };
    const RangeRow rows[] = {
        { "decay", 0.1f, 30.0f, 2.7f, 0.0f },
        { "predelay", 0.0f, 200.0f, 20.0f, 0.0f },
        { "size", 0.25f, 2.0f, 1.0f, 0.001f },
        { "wet", 0.0f, 100.0f, 30.0f, 0.1f },
        { "highcut", 1000.0f, 20000.0f, 12000.0f, 1.0f },
        { "lowcut", 20.0f, 1000.0f, 20.0f, 1.0f },
        { "width", 0.0f, 200.0f, 100.0f, 0.1f },
        { "zoom", 0.0f, 1.0f, 0.0f, 0.001f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto& p = parameter (row.id);
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        // The tolerance scales with the range end: for highcut, 1e-4 × 20000 gives 2 Hz.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue, 1.0e-4f * row.end);
    }

    // 2.7 s sits at log(2.7/0.1)/log(30/0.1) = log 27/log 300 ≈ 0.5778 on a logarithmic scale from
    // 0.1 to 30 s, which both this line and the next expect.
    EXPECT_NEAR (parameter ("decay").getDefaultValue(), std::log (27.0) / std::log (300.0), 1.0e-5);
    EXPECT_NEAR (parameter ("decay").getDefaultValue(), 0.5778f, 1.0e-4f);
    EXPECT_NEAR (parameter ("predelay").getDefaultValue(), 0.6745f, 1.0e-4f);

    EXPECT_NEAR (parameter ("decay").convertFrom0to1 (0.0f), 0.1f, 1.0e-6f);
    EXPECT_NEAR (parameter ("decay").convertFrom0to1 (1.0f), 30.0f, 1.0e-4f);
    EXPECT_NEAR (parameter ("predelay").convertFrom0to1 (1.0f), 200.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (parameter ("predelay").convertFrom0to1 (0.0f), 0.0f);

    // Custom mappings clamp to the range but do not snap.
    EXPECT_NEAR (parameter ("decay").convertFrom0to1 (parameter ("decay").convertTo0to1 (1.2345f)), 1.2345f, 1.0e-5f);

    // With JUCE's skew, convertFrom0to1(0.5) = start + (end − start) · 0.5^(1/skew). For highcut,
    // 0.5^(1/0.44485) ≈ 0.2105, and 1000 + 19000 × 0.2105 ≈ 5000 Hz. For lowcut, 20 + 980 × 0.1326
    // ≈ 150 Hz. The checks below expect both values.
    EXPECT_NEAR (parameter ("highcut").getNormalisableRange().skew, 0.44485f, 1.0e-4f);
    EXPECT_NEAR (parameter ("lowcut").getNormalisableRange().skew, 0.34314f, 1.0e-4f);
    EXPECT_FLOAT_EQ (parameter ("size").getNormalisableRange().skew, 0.4613f);
    EXPECT_NEAR (parameter ("highcut").convertFrom0to1 (0.5f), 5000.0f, 1.0f);
    EXPECT_NEAR (parameter ("lowcut").convertFrom0to1 (0.5f), 150.0f, 1.0f);
    // For size the inverse gives ((1 − 0.25)/1.75)^0.4613 ≈ 0.68 for the 100 % default. The
    // normalised midpoint maps to about 0.25 + 1.75 × 0.2226 ≈ 0.64.
    EXPECT_NEAR (parameter ("size").convertTo0to1 (1.0f), 0.68f, 0.01f);
    EXPECT_NEAR (parameter ("size").convertFrom0to1 (0.5f), 0.64f, 0.01f);
}

TEST_F (ParameterLayoutTest, ChoicesAndSlotList)
{
    // Casting a reference makes a parameter that is not a choice throw std::bad_cast instead of
    // yielding null.
    auto choices = [this] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (id)).choices; };

    EXPECT_EQ (choices ("mode"), juce::StringArray ({ "ROOM", "HALL", "PLATE", "SPRING" }));
    EXPECT_EQ (choices ("scale"), juce::StringArray ({ "LIN", "dB" }));
    EXPECT_EQ (choices ("view"), juce::StringArray ({ "DECAY", "WAVE", "X-Y" }));
    EXPECT_EQ (choices ("settings"), juce::StringArray ({ "HELP OFF", "HELP ON", "ABOUT" }));

    // The slot list holds the seven continuous parameters plus mode, in layout order; power and
    // the four display parameters are left out.
    EXPECT_EQ (halvex::slotParameterIds,
               juce::StringArray ({ "decay", "predelay", "size", "wet", "highcut", "lowcut", "width", "mode" }));
}

struct ValueTextRow
{
    juce::String (*toText) (float, int);
    float value;
    const char* expected;
};

TEST (ParameterText, ValuesShowAsTexts)
{
    // The rows pin where the formats switch. Seconds get two decimals below 10 and one from 10 up.
    // Milliseconds get one decimal below 10 and none from 10 up, so 9.96 gives "10.0 ms" while 10
    // gives "10 ms". Frequencies below 1000 show in Hz, so 999.6 gives "1000 Hz". Zoom below 0.03
    // shows "AUTO".
    const ValueTextRow rows[] = {
        { halvex::secondsToText, 2.7f, "2.70 s" },
        { halvex::secondsToText, 0.1f, "0.10 s" },
        { halvex::secondsToText, 30.0f, "30.0 s" },
        { halvex::secondsToText, 10.0f, "10.0 s" },
        { halvex::millisecondsToText, 20.0f, "20 ms" },
        { halvex::millisecondsToText, 9.96f, "10.0 ms" },
        { halvex::millisecondsToText, 10.0f, "10 ms" },
        { halvex::millisecondsToText, 5.5f, "5.5 ms" },
        { halvex::millisecondsToText, 0.0f, "0.0 ms" },
        { halvex::millisecondsToText, 200.0f, "200 ms" },
        { halvex::percentToText, 30.0f, "30 %" },
        { halvex::percentToText, 30.5f, "30 %" },   // ties to even
        { halvex::percentToText, 31.5f, "32 %" },
        { halvex::percentToText, 0.4f, "0 %" },
        { halvex::sizeToText, 1.0f, "100 %" },
        { halvex::sizeToText, 0.25f, "25 %" },
        { halvex::sizeToText, 2.0f, "200 %" },
        { halvex::frequencyToText, 12000.0f, "12.0 kHz" },
        { halvex::frequencyToText, 1000.0f, "1.0 kHz" },
        { halvex::frequencyToText, 999.6f, "1000 Hz" },
        { halvex::frequencyToText, 150.0f, "150 Hz" },
        { halvex::frequencyToText, 20.0f, "20 Hz" },
        { halvex::frequencyToText, 20000.0f, "20.0 kHz" },
        { halvex::zoomToText, 0.0f, "AUTO" },
        { halvex::zoomToText, 0.029f, "AUTO" },
        { halvex::zoomToText, 0.03f, "3 %" },
        { halvex::zoomToText, 1.0f, "100 %" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.toText (row.value, 3), row.expected) << "value " << row.value;
}

struct TypedTextRow
{
    const char* id;
    const char* typed;
    float expected;
};

TEST_F (ParameterLayoutTest, TypedTextsGiveValues)
{
    // A comma counts as a decimal point, and units convert, so "250 ms" gives 0.25 s and "0.05 s"
    // gives 50 ms. Text with no number reads as 0 and is clamped, so decay "letters" lands on 0.1.
    // For size, the rows expect 2 and 1.5 as factors, while 2.5 and 150 read as percentages, so
    // "2.5" clamps up to 0.25. A bare highcut "12" reads as kHz, but a bare lowcut "5" stays 5 Hz
    // and clamps to 20. "auto" in any letter case gives zoom 0.
    const TypedTextRow rows[] = {
        { "decay", "1,5 s", 1.5f },
        { "decay", "2.5", 2.5f },
        { "decay", "250 ms", 0.25f },
        { "decay", "letters", 0.1f },
        { "decay", "100", 30.0f },
        { "predelay", "-3", 0.0f },
        { "predelay", "0.05 s", 50.0f },
        { "predelay", "50 ms", 50.0f },
        { "predelay", "50", 50.0f },
        { "predelay", "x-1", 0.0f },
        { "size", "2", 2.0f },
        { "size", "2.5", 0.25f },
        { "size", "1.5", 1.5f },
        { "size", "150", 1.5f },
        { "size", "150 %", 1.5f },
        { "size", "2 %", 0.25f },
        { "wet", "45 %", 45.0f },
        { "wet", "150", 100.0f },
        { "width", "150", 150.0f },
        { "width", "-20", 0.0f },
        { "highcut", "12", 12000.0f },
        { "highcut", "12k", 12000.0f },
        { "highcut", "12 kHz", 12000.0f },
        { "highcut", "5000", 5000.0f },
        { "highcut", "20 Hz", 1000.0f },
        { "highcut", "letters", 1000.0f },
        { "lowcut", "0.5k", 500.0f },
        { "lowcut", "150 Hz", 150.0f },
        { "lowcut", "5", 20.0f },
        { "zoom", "auto", 0.0f },
        { "zoom", "Auto 50", 0.0f },
        { "zoom", "150", 1.0f },
        { "zoom", "50", 0.5f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (valueForText (row.id, row.typed), row.expected, 1.0e-4f * std::max (1.0f, row.expected))
            << row.id << " typed \"" << row.typed << "\"";
}

TEST (ParameterText, NumberReading)
{
    // parseNumber skips text before the first number and stops after it. It takes a comma as a
    // decimal point and drops an exponent that has no digits. It reads only the 0 of "0x10" and
    // nothing of nan or inf. It flushes values too small for a float to 0 and clamps values too
    // large to ±FLT_MAX.
    const std::pair<const char*, float> rows[] = {
        { "x-1", -1.0f },
        { "", 0.0f },
        { "+", 0.0f },
        { ".", 0.0f },
        { "-", 0.0f },
        { "12abc", 12.0f },
        { "2,5", 2.5f },
        { "-.5e1x", -5.0f },
        { "1e", 1.0f },
        { "1e+", 1.0f },
        { "0x10", 0.0f },
        { "nan", 0.0f },
        { "inf", 0.0f },
        { "1e-60", 0.0f },
        { "1e60", FLT_MAX },
        { "-1e999", -FLT_MAX },
    };

    for (const auto& [text, expected] : rows)
        EXPECT_FLOAT_EQ (halvex::parseNumber (text), expected) << '"' << text << '"';
}

// Whatever is typed, every parameter ends up at a finite value inside its range.
TEST_F (ParameterLayoutTest, AnyTypedTextStaysInRange)
{
    // The texts cover empty, non-finite, overflowing, underflowing, malformed, non-ASCII and
    // choice-like input.
    const char* texts[] = { "", " ", "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "1e39k", "9e37 kHz",
                            "1e999 s", "-1e999 ms", "--", "..", ",,", "+-3", "\xc3\xbc" "ber", "1e-50",
                            "3.4e38 %", "0.0000001", "auto", "HALL", "on" };

    // Every parameter, the choice and on/off ones included, must give a normalised value in [0, 1]
    // and a real value inside its range for each text.
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();

        for (auto* text : texts)
        {
            const auto normalised = ranged->getValueForText (juce::String::fromUTF8 (text));
            const auto value = ranged->convertFrom0to1 (normalised);
            EXPECT_TRUE (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f)
                << ranged->getParameterID() << " typed \"" << text << "\" gave " << normalised;
            EXPECT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
                << ranged->getParameterID() << " typed \"" << text << "\" gave " << value;
        }
    }

    // Each halvex parse function is also called on its own, so a non-finite result is caught even
    // where the parameter path would clamp it.
    for (auto parse : { halvex::parseNumber, halvex::parseSeconds, halvex::parseMilliseconds, halvex::parseSizeFactor,
                        halvex::parseFrequency, halvex::parseLowCut, halvex::parseZoom })
        for (auto* text : texts)
            EXPECT_TRUE (std::isfinite (parse (juce::String::fromUTF8 (text)))) << '"' << text << '"';
}
}
