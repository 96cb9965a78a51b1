#pragma once
// While one of these lives, the status lines set through the window are painted by the event
// loop with everything else, instead of at once. For displays that end right after: painting
// each line at once also paints whatever else is pending (a grid being filled, the panel), so a
// display would be painted several times before it is done.

namespace tarvo {

class PaintLater {
public:
    PaintLater() { ++depth(); }
    ~PaintLater() { --depth(); }
    PaintLater(const PaintLater&) = delete;
    PaintLater& operator=(const PaintLater&) = delete;

    static bool active() { return depth() > 0; }

private:
    static int& depth()
    {
        static int d = 0;
        return d;
    }
};

}  // namespace tarvo
