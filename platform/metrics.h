// System metrics: the screen's size, the space a maximised window gets, frame thickness.
#pragma once

enum SystemMetric : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CXMAXIMIZED = 61,
    SM_CYMAXIMIZED = 62,
};

// The metric in pixels, from the primary screen; 0 when there is no screen or the metric
// is not one of the above.
int GetSystemMetrics(int metric);
