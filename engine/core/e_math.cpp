#include "engine/core/e_math.h"

#include "engine/core/kvvector2d.h"

#include <algorithm>
#include <cstdlib>

bool PointInSquare(float px, float py, float cx, float cy, float half) {
    return cx - half <= px && px < cx + half && cy - half <= py && py < cy + half;
}

namespace {

// Extents reach 2^32, so products of two of them need more than 64 bits.
__extension__ using Int128 = __int128;

// One segment in DDA form: step k (0 <= k < Steps) visits
// (StartMajor + MajorStep * k, StartMinor + MinorStep * MinorAt(k)) on the
// major and minor axes. MinorAt is the closed form of the usual error
// accumulator (increment when the error is positive), so any step can be
// visited without walking the ones before it.
struct Dda {
    int64_t StartX, StartY;
    int64_t StepX, StepY;
    int64_t Major, Minor; // absolute extents along the major and minor axes
    bool XMajor;

    explicit Dda(int32_t x1, int32_t y1, int32_t x2, int32_t y2) : StartX(x1), StartY(y1) {
        int64_t dx = int64_t(x2) - x1;
        int64_t dy = int64_t(y2) - y1;
        StepX = dx < 0 ? -1 : 1;
        StepY = dy < 0 ? -1 : 1;
        dx = std::llabs(dx);
        dy = std::llabs(dy);
        XMajor = dx > dy;
        Major = XMajor ? dx : dy;
        Minor = XMajor ? dy : dx;
    }

    int64_t Steps() const { return Major; }

    int64_t MinorAt(int64_t k) const {
        const Int128 numerator = static_cast<Int128>(2 * Minor) * k + Major - 1;
        return static_cast<int64_t>(numerator / (2 * Major));
    }

    void PointAt(int64_t k, int64_t& x, int64_t& y) const {
        const int64_t minor = MinorAt(k);
        x = StartX + StepX * (XMajor ? k : minor);
        y = StartY + StepY * (XMajor ? minor : k);
    }
};

// The first integer in [lo, hi] for which pred holds, given that pred is false
// then true along the range; hi + 1 when it never holds.
template <typename Pred> int64_t FirstTrue(int64_t lo, int64_t hi, Pred pred) {
    int64_t result = hi + 1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) {
            result = mid;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return result;
}

} // namespace

void LineDDA(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             const std::function<void(int32_t, int32_t)>& visit) {
    const Dda dda(x1, y1, x2, y2);
    for (int64_t k = 0; k < dda.Steps(); ++k) {
        int64_t x, y;
        dda.PointAt(k, x, y);
        visit(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
}

bool SegmentTouchesSquare(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float cx, float cy,
                          int32_t radius) {
    const float centreX = static_cast<float>(TruncToInt32(cx));
    const float centreY = static_cast<float>(TruncToInt32(cy));
    const float half = static_cast<float>(radius);

    // Only steps whose major coordinate passes the square's test on that axis
    // can hit. The test compares the coordinate as a float, which is monotonic
    // in the integer, so those steps form one run that a binary search finds.
    // Lines of any length then cost only the steps near the square.
    const Dda dda(x1, y1, x2, y2);
    if (dda.Steps() == 0) return false;
    const int64_t start = dda.XMajor ? dda.StartX : dda.StartY;
    const int64_t step = dda.XMajor ? dda.StepX : dda.StepY;
    const float centre = dda.XMajor ? centreX : centreY;
    const auto inLow = [&](int64_t k) { return centre - half <= static_cast<float>(start + step * k); };
    const auto inHigh = [&](int64_t k) { return static_cast<float>(start + step * k) < centre + half; };
    const int64_t last = dda.Steps() - 1;
    int64_t first, end;
    if (step > 0) {
        first = FirstTrue(0, last, inLow);
        end = FirstTrue(first, last, [&](int64_t k) { return !inHigh(k); });
    } else {
        first = FirstTrue(0, last, inHigh);
        end = FirstTrue(first, last, [&](int64_t k) { return !inLow(k); });
    }
    for (int64_t k = first; k < end; ++k) {
        int64_t x, y;
        dda.PointAt(k, x, y);
        if (PointInSquare(static_cast<float>(x), static_cast<float>(y), centreX, centreY, half)) return true;
    }
    return false;
}
