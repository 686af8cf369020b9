/*
 * Draws a polyline with a layered glow into an image by measuring distance rather than stroking
 * paths. collectSegments flattens the path's straight elements into segments. measureSegment
 * writes, for every pixel of a bounded area, the squared distance to the nearest segment into
 * nearestSquared. blendPasses then turns that distance into a coverage for each of four passes.
 * The segments, area and nearestSquared members carry results from one step to the next within a
 * draw, so the three steps must run in that order.
 */
#include "GlowPolylineRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // Defaults to the empty interval, with low at +∞ and high at −∞, so the first include sets
    // both ends.
    struct Interval
    {
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();

        // Written as a negation, so an interval with a NaN end also counts as empty.
        bool isEmpty() const noexcept       { return ! (low <= high); }
        void include (float a, float b)     { low = std::min (low, std::min (a, b)); high = std::max (high, std::max (a, b)); }

        static Interval between (float a, float b)
        {
            Interval i;
            i.include (a, b);
            return i;
        }

        // Stands for a constraint that holds at every x along a row, which happens when the
        // segment is vertical or horizontal.
        static Interval everything()
        {
            return between (-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
        }

        // Can come out empty when the two intervals do not overlap; callers test for that with
        // isEmpty.
        Interval intersectedWith (Interval other) const
        {
            Interval i;
            i.low = std::max (low, other.low);
            i.high = std::min (high, other.high);
            return i;
        }
    };
}

void GlowPolylineRenderer::draw (juce::Image& image, const juce::Path& path, const GlowPasses& passes)
{
    collectSegments (path);
    // A path with no drawable segment returns before area or nearestSquared are touched.
    if (segments.empty() || ! image.isValid())
        return;

    auto widest = 0.0f;
    for (const auto& pass : passes)
        widest = std::max (widest, pass.thickness);

    // Beyond half the widest stroke plus half a pixel no pass covers anything.
    const auto reach = widest * 0.5f + 0.5f;

    // Rectangle unions skip empty rectangles, and a level segment has no height: take the extremes.
    auto left = segments.front().ax, right = left, top = segments.front().ay, bottom = top;
    for (const auto& s : segments)
    {
        left = std::min ({ left, s.ax, s.bx });
        right = std::max ({ right, s.ax, s.bx });
        top = std::min ({ top, s.ay, s.by });
        bottom = std::max ({ bottom, s.ay, s.by });
    }
    const auto bounds = juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);

    // The extra pixel covers rounding to whole pixels; for example, bounds x 10 to 50 with a reach
    // of 3.5 grow to 5.5 to 54.5, which then become columns 5 to 55, clipped to the image.
    area = bounds.expanded (reach + 1.0f).getSmallestIntegerContainer().getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    // float max marks a pixel that no segment reaches; blendPasses skips such pixels. The vector
    // is reused between draws.
    nearestSquared.assign ((size_t) area.getWidth() * (size_t) area.getHeight(), std::numeric_limits<float>::max());

    for (const auto& s : segments)
        measureSegment (s, reach);

    blendPasses (image, passes, reach);
}

// Only startNewSubPath and lineTo produce segments; each segment runs from the previous point to
// the new one.
void GlowPolylineRenderer::collectSegments (const juce::Path& path)
{
    segments.clear();

    juce::Point<float> last;
    size_t subPathStart = 0;
    bool subPathHasLength = false;

    // A sub-path whose points all coincide has no direction for its caps: JUCE's stroke of it
    // is empty, round ends or not, so it draws nothing here either (an X-Y figure of silence).
    const auto endSubPath = [&]
    {
        // Drops every segment added since this sub-path began.
        if (! subPathHasLength)
            segments.resize (subPathStart);
    };

    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            endSubPath();
            subPathStart = segments.size();
            subPathHasLength = false;
            // Resetting last here means a new sub-path does not join onto the end of the previous
            // one.
            last = { it.x1, it.y1 };
        }
        else if (it.elementType == juce::Path::Iterator::lineTo)
        {
            const juce::Point<float> next (it.x1, it.y1);
            segments.push_back ({ last.x, last.y, next.x, next.y });
            // Once one step of the sub-path moves, the whole sub-path is kept, its zero-length
            // segments included.
            subPathHasLength = subPathHasLength || next != last;
            last = next;
        }
    }

    endSubPath();
}

// For each row within reach, finds the x range where pixel centres can fall within reach of the
// segment, then computes the exact squared distance only there and keeps the smaller value in
// nearestSquared.
void GlowPolylineRenderer::measureSegment (const Segment& s, float reach)
{
    const auto reachSquared = reach * reach;
    const auto dx = s.bx - s.ax;
    const auto dy = s.by - s.ay;
    const auto lengthSquared = dx * dx + dy * dy;
    const auto length = std::sqrt (lengthSquared);
    // For a zero-length segment, the inverse of 0 makes t always 0, so the distance is measured to
    // point a alone.
    const auto inverseLengthSquared = lengthSquared > 0.0f ? 1.0f / lengthSquared : 0.0f;

    const auto firstRow = std::max (area.getY(), (int) std::floor (std::min (s.ay, s.by) - reach));
    const auto lastRow = std::min (area.getBottom() - 1, (int) std::ceil (std::max (s.ay, s.by) + reach));
    const auto width = area.getWidth();

    for (int y = firstRow; y <= lastRow; ++y)
    {
        // The points of this row's pixel-centre line within reach of the segment form one interval:
        // the two end discs and the band along the segment.
        const auto yc = (float) y + 0.5f;
        Interval span;

        for (auto [px, py] : { std::pair { s.ax, s.ay }, std::pair { s.bx, s.by } })
        {
            const auto ey = yc - py;
            if (ey * ey <= reachSquared)
            {
                // This is half the chord that the row's centre line cuts from the disc; for
                // example, a reach of 3.5 and ey of 2.1 give √(12.25 − 4.41) = 2.8.
                const auto h = std::sqrt (reachSquared - ey * ey);
                span.include (px - h, px + h);
            }
        }

        if (lengthSquared > 0.0f)
        {
            const auto ey = yc - s.ay;

            // Projection onto the segment within [0, 1].
            const auto along = dx != 0.0f ? Interval::between (s.ax - ey * dy / dx, s.ax + (lengthSquared - ey * dy) / dx)
                                          : ((ey * dy >= 0.0f && ey * dy <= lengthSquared) ? Interval::everything() : Interval());

            // Distance from the segment's line within the reach.
            const auto across = dy != 0.0f ? Interval::between (s.ax + (ey * dx - reach * length) / dy, s.ax + (ey * dx + reach * length) / dy)
                                           : (std::abs (ey * dx) <= reach * length ? Interval::everything() : Interval());

            const auto band = along.intersectedWith (across);
            if (! band.isEmpty())
                span.include (band.low, band.high);
        }

        if (span.isEmpty())
            continue;

        // Takes the columns whose centres x + 0.5 lie in the span; the ±1e7 clamp keeps infinite
        // ends from an everything interval out of the integer conversion.
        const auto firstColumn = std::max (area.getX(), (int) std::floor (std::max (span.low, -1.0e7f) - 0.5f));
        const auto lastColumn = std::min (area.getRight() - 1, (int) std::ceil (std::min (span.high, 1.0e7f) - 0.5f));

        auto* row = nearestSquared.data() + (size_t) (y - area.getY()) * (size_t) width;
        const auto py = yc - s.ay;

        for (int x = firstColumn; x <= lastColumn; ++x)
        {
            const auto px = (float) x + 0.5f - s.ax;
            // Clamping t to [0, 1] picks the nearest point on the segment itself, which gives the
            // round caps at its ends.
            const auto t = std::clamp ((px * dx + py * dy) * inverseLengthSquared, 0.0f, 1.0f);
            const auto ex = px - t * dx;
            const auto ey = py - t * dy;
            auto& nearest = row[x - area.getX()];
            // Keeping the minimum means pixels where segments overlap or join are blended once, at
            // the distance to the nearest segment.
            nearest = std::min (nearest, ex * ex + ey * ey);
        }
    }
}

void GlowPolylineRenderer::blendPasses (juce::Image& image, const GlowPasses& passes, float reach)
{
    const auto reachSquared = reach * reach;

    // Four passes are read, by index 0 to 3, and are blended in that order, so a later pass lies
    // on top of an earlier one.
    juce::PixelARGB colours[4];
    float halfWidths[4];
    for (size_t k = 0; k < 4; ++k)
    {
        colours[k] = passes[k].colour.getPixelARGB();
        halfWidths[k] = passes[k].thickness * 0.5f;
    }

    const juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::readWrite);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* nearest = nearestSquared.data() + (size_t) y * (size_t) area.getWidth();
        auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < area.getWidth(); ++x)
        {
            // Pixels beyond reach, including those still at float max, are left untouched.
            if (nearest[x] >= reachSquared)
                continue;

            const auto distance = std::sqrt (nearest[x]);
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (line + x * pixels.pixelStride);

            // Coverage falls from full to none over the pixel that straddles each stroke's edge;
            // the levels are blended as JUCE's own fills blend their edge pixels.
            for (int k = 0; k < 4; ++k)
            {
                // For example, thickness 3 gives a half-width of 1.5; a distance of 1.2 gives
                // coverage 0.8, or alpha 204, and a distance of 0.4 gives full coverage.
                const auto coverage = halfWidths[k] + 0.5f - distance;
                if (coverage >= 1.0f)
                    pixel->blend (colours[k]);
                else if (coverage > 0.0f)
                    pixel->blend (colours[k], (juce::uint32) juce::roundToInt (coverage * 255.0f));
            }
        }
    }
}
