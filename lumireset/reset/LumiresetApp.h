// The reset program: three questions, then the chosen clearing and the defaults restored.
#pragma once

#include <string>

// The whole run happens in InitInstance, in message boxes; there is no window and no
// message loop.
class CLumiresetApp {
public:
    // Asks, clears as answered, restores the defaults, reports completion. Returns false,
    // so the program ends without a message loop.
    bool InitInstance();

    int ClearUserSettings = 0;
    int ClearCache = 0;

private:
    int Ask(unsigned textId, unsigned type) const;

    std::string title_;
};
