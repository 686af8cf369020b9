#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The icons a panel key can carry. Any other non-zero value draws the reset icon. */
struct PanelIcon
{
    enum : int
    {
        none = 0,
        power = 1,
        reset = 2,
        previous = 3,
        next = 4
    };
};

/** A push key drawn over the panel (style key), or an invisible hotspot over a key printed in the
    photograph that only shades while it is held (style hotspot). */
class PanelButton : public juce::Component
{
public:
    enum Style : int
    {
        key = 0,
        hotspot = 1
    };

    PanelButton (int style, int icon);
    ~PanelButton() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onClick;
    std::function<void()> onRightClick;

    const int style;
    const int icon;

    /** Held by the left button since the press. */
    bool isPressed() const noexcept { return pressed; }

    /** The icon's outline as it is stroked, centred on (cx, cy) with unit u. */
    static juce::Path createIconPath (int icon, float cx, float cy, float u);

private:
    bool isInside (juce::Point<int> position);
    void paintHotspot (juce::Graphics& g, float w, float h) const;
    void paintKey (juce::Graphics& g, float w, float h) const;

    bool pressed = false;

public:
    /** Drawn pushed in with a red icon; the editor repaints the key after changing it. */
    bool lit = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
};
