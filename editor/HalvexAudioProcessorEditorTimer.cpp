#include "HalvexAudioProcessorEditor.h"

void HalvexAudioProcessorEditor::timerCallback()
{
}
