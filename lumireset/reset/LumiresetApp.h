// The reset program: three questions, then the chosen clearing and the defaults restored.
#pragma once

#include <string>
#include <vector>

// The whole run happens in InitInstance, in message boxes; there is no window and no
// message loop.
class CLumiresetApp {
public:
    // Asks, clears as answered, restores the defaults, and reports completion, or which
    // steps did not happen and why. Returns false, so the program ends without a message
    // loop.
    bool InitInstance();

    // 0 when every step asked for happened; 1 when one did not.
    int ExitStatus() const { return undone_.empty() ? 0 : 1; }

    int ClearUserSettings = 0;
    int ClearCache = 0;

private:
    int Ask(unsigned textId, unsigned type) const;
    // Notes step as not done, with why; an empty why means it was done.
    void Undone(const std::string& step, const std::string& why);

    std::string title_;
    std::vector<std::string> undone_;
};
