#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace halvex
{
    // One named set of the eight sound values. Plain value type: copied into and out of the list.
    // A default-constructed record holds the parameters' default values.
    struct Preset
    {
        juce::String name;
        int mode = 2; // 0 ROOM, 1 HALL, 2 PLATE, 3 SPRING
        float decay = 2.7f;       // seconds
        float predelay = 20.0f;   // milliseconds
        float size = 1.0f;        // factor
        float wet = 30.0f;        // percent
        float highcut = 12000.0f; // Hz
        float lowcut = 20.0f;     // Hz
        float width = 100.0f;     // percent
        bool isUser = false;      // read from the per-user folder
        juce::String author;
    };

    // Mode names as written in preset files, by engine index.
    inline constexpr std::array<const char*, 4> presetModeNames { "ROOM", "HALL", "PLATE", "SPRING" };

    // The seven numbers of a preset in file order. Each attribute is named like the parameter it
    // sets, and a read value is clamped to the parameter's range.
    struct PresetNumberField
    {
        const char* id;
        float Preset::* member;
        float minimum;
        float maximum;
    };

    inline constexpr std::array<PresetNumberField, 7> presetNumberFields { {
        { "decay",    &Preset::decay,    0.1f,    30.0f },
        { "predelay", &Preset::predelay, 0.0f,    200.0f },
        { "size",     &Preset::size,     0.25f,   2.0f },
        { "wet",      &Preset::wet,      0.0f,    100.0f },
        { "highcut",  &Preset::highcut,  1000.0f, 20000.0f },
        { "lowcut",   &Preset::lowcut,   20.0f,   1000.0f },
        { "width",    &Preset::width,    0.0f,    200.0f },
    } };
}
