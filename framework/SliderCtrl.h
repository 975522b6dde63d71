// The trackbar: a horizontal slider over a range of whole positions.
#pragma once

#include <QSlider>
#include <functional>

// Starts with the range 0 to 100. Only what the user does is reported (as a horizontal
// scroll); positions set by the program are not.
class CSliderCtrl : public QSlider {
public:
    explicit CSliderCtrl(QWidget* parent = nullptr);

    void SetRange(int min, int max, bool redraw = false);
    int GetRangeMin() const { return minimum(); }
    int GetRangeMax() const { return maximum(); }
    // A tick mark every frequency positions, when the slider draws them.
    void SetTicFreq(int frequency) { setTickInterval(frequency); }
    int GetTicFreq() const { return tickInterval(); }
    void SetPos(int position);
    int GetPos() const { return value(); }

    // Called with a scroll code each time the user moves the slider.
    void SetScrollHandler(std::function<void(unsigned code)> handler) {
        onScroll_ = std::move(handler);
    }

private:
    std::function<void(unsigned)> onScroll_;
    bool programmatic_ = false;
};
