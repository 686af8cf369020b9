#include "SlotText.h"

#include "DecimalText.h"

#include <cmath>
#include <limits>

namespace halvex
{
    juce::String slotToText (const std::vector<float>& slot)
    {
        juce::StringArray pieces;

        for (auto value : slot)
            pieces.add (juce::String (value, 6));

        return pieces.joinIntoString (" ");
    }

    std::vector<float> slotFromText (const juce::String& text, size_t expectedSize)
    {
        std::vector<float> slot;
        bool usable = true;

        // Walks the text once with a pointer: index-based access to a UTF-8 string is linear
        // per call, which a long broken text would turn into a hang.
        auto pieceStart = text.getCharPointer();

        for (auto p = pieceStart;; )
        {
            const auto c = *p;

            if (c != 0 && c != ' ')
            {
                ++p;
                continue;
            }

            const juce::String piece (pieceStart, p);

            if (! piece.trim().isEmpty())
            {
                // The text may carry "nan", "inf" or numbers beyond float range; such a slot
                // would put garbage into the parameters, so it is not used at all.
                const auto value = readDecimal (piece);
                if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
                    usable = false;

                slot.push_back (usable ? (float) value : 0.0f);
            }

            if (c == 0)
                break;

            pieceStart = ++p;
        }

        if (! usable || slot.size() != expectedSize)
            slot.clear();

        return slot;
    }
}
