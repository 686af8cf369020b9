// Typing a knob's value, resetting a knob to its default, and the readout while a knob turns.
#include "HalvexAudioProcessorEditor.h"

#include "PanelLayout.h"
#include "PanelTypeface.h"

namespace
{

juce::String getUpperCaseName (const juce::RangedAudioParameter& parameter)
{
    return parameter.getName (30).toUpperCase();
}

} // namespace

void HalvexAudioProcessorEditor::showValueEditor (KnobSlider& knob, const juce::String& parameterId)
{
    auto* parameter = audioProcessor.apvts.getParameter (parameterId);
    editingParameter = parameter;
    if (parameter == nullptr)
        return;

    closingValueEditor = false;

    // Under the cap, 6 design units below its bottom edge; it keeps these bounds until it closes.
    const auto s = (float) getWidth() / designWidth;
    const auto knobBounds = knob.getBounds().toFloat();
    const auto face = knobBounds.getWidth() / PanelLayout::knobComponentFactor;
    const auto boxWidth = 150.0f * s > 0.8f * face ? 150.0f * s : juce::jmin (290.0f * s, 0.8f * face);
    const auto boxHeight = juce::jmax (20.0f, 50.0f * s);
    const auto centreX = knobBounds.getX() + knobBounds.getWidth() * 0.5f;
    const auto top = knobBounds.getY() + knobBounds.getHeight() * 0.5f + face * 0.5f + 6.0f * s;

    // setFont alone would reach only text typed later, and setText with the same text adds none:
    // the text already in the box takes the size of this opening too.
    valueEditor.applyFontToAllText (getPanelFontWithHeight (0.66f * boxHeight));
    valueEditor.setBounds (juce::roundToInt (centreX - boxWidth * 0.5f), juce::roundToInt (top),
                           juce::roundToInt (boxWidth), juce::roundToInt (boxHeight));
    valueEditor.setText (parameter->getCurrentValueAsText(), false);

    valueEditor.setVisible (true);
    valueEditor.toFront (true);
    // Only a box on screen can take the focus (an editor painted offscreen has none to give).
    if (valueEditor.isShowing())
        valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();

    scopeDisplay.showMessage (getUpperCaseName (*parameter) + "  -  Enter = OK, Esc = cancel");
}

void HalvexAudioProcessorEditor::closeValueEditor (bool apply)
{
    if (closingValueEditor || editingParameter == nullptr)
        return;

    // Set until the next opening: hiding the box takes its focus, and that focus-lost call (or a
    // click right after Escape) must find nothing left to close.
    closingValueEditor = true;
    auto* parameter = editingParameter;
    editingParameter = nullptr;

    const auto text = valueEditor.getText();
    valueEditor.setVisible (false);

    if (! apply || text.trim().isEmpty())
        return;

    // The typed text goes to the parameter's own conversion as it is; the parameter clamps it
    // into its range.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    parameter->endChangeGesture();

    scopeDisplay.showMessage (getUpperCaseName (*parameter) + "  " + parameter->getCurrentValueAsText());
}

void HalvexAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! valueEditor.isVisible())
        return;

    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
        if (c == &valueEditor)
            return;

    closeValueEditor (false);
}

void HalvexAudioProcessorEditor::resetParameterToDefault (const juce::String& parameterId, const juce::String& label)
{
    auto* parameter = audioProcessor.apvts.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    parameter->endChangeGesture();

    scopeDisplay.showMessage (label + "  " + parameter->getCurrentValueAsText() + "  (default)");
}

void HalvexAudioProcessorEditor::showValueReadout (KnobSlider& knob, const juce::String& label,
                                                   const juce::String& parameterId)
{
    if (! knob.isMouseOverOrDragging())
        return;

    if (auto* parameter = audioProcessor.apvts.getParameter (parameterId))
        scopeDisplay.showMessage (label + "  " + parameter->getCurrentValueAsText());
}
