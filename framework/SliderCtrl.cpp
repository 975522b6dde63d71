// The trackbar over QSlider, reporting the user's moves only.
#include "framework/SliderCtrl.h"

#include <algorithm>

#include "framework/ControlForm.h"

CSliderCtrl::CSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    SetRange(0, 100);
    setSingleStep(1);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!programmatic_ && onScroll_) onScroll_(isSliderDown() ? TB_THUMBTRACK : TB_ENDTRACK);
    });
}

void CSliderCtrl::SetRange(int min, int max, bool redraw) {
    programmatic_ = true;
    setRange(min, max);
    programmatic_ = false;
    // Page Up and Page Down move a fifth of the range.
    setPageStep(std::max(1, (max - min) / 5));
    if (redraw) update();
}

void CSliderCtrl::SetPos(int position) {
    programmatic_ = true;
    setValue(position);
    programmatic_ = false;
}
