// Message maps: which handler of a window answers which control's notification.
#pragma once

#include <span>

// One row: a notification code from the controls firstId to lastId, and its handler.
template <class Window>
struct CommandEntry {
    unsigned code;
    int firstId;
    int lastId;
    void (Window::*handler)();
};

// Calls the handler of the first row that matches; false when none does.
template <class Window>
bool DispatchCommand(Window& window, std::span<const CommandEntry<Window>> map, int id,
                     unsigned code) {
    for (const CommandEntry<Window>& entry : map) {
        if (entry.code == code && id >= entry.firstId && id <= entry.lastId) {
            (window.*entry.handler)();
            return true;
        }
    }
    return false;
}
