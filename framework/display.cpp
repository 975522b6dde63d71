// Whether the display that Qt would open can be reached, asked before Qt is started.
#include "framework/display.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value of Qt's option -name (or --name) among the arguments, the last one given.
std::optional<std::string> QtOption(std::span<char* const> arguments, const std::string& name) {
    std::optional<std::string> value;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string argument = arguments[i];
        if (argument == "-" + name || argument == "--" + name) value = arguments[++i];
    }
    return value;
}

std::optional<std::string> XProblem(const std::optional<std::string>& displayOption) {
    const std::string name = displayOption ? *displayOption : Env("DISPLAY");
    if (name.empty()) return "cannot open the display: DISPLAY is not set";
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return "cannot open the display \"" + name + "\"";
    XCloseDisplay(display);
    return std::nullopt;
}

std::optional<std::string> WaylandProblem() {
    std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    const std::string path = name.front() == '/' ? name : Env("XDG_RUNTIME_DIR") + "/" + name;
    const std::string problem = "cannot open the Wayland display \"" + name + "\"";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return problem;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return problem;
    const bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!reached) return problem;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> DisplayProblem(std::span<char* const> arguments) {
    // The platform names a platform, possibly with options after a colon and further
    // platforms to try after a semicolon; without it, Qt opens the X display.
    const std::string platform = QtOption(arguments, "platform").value_or(Env("QT_QPA_PLATFORM"));
    const std::string first = platform.substr(0, platform.find_first_of(":;"));
    if (first.empty() || first == "xcb") return XProblem(QtOption(arguments, "display"));
    if (first.rfind("wayland", 0) == 0) return WaylandProblem();
    return std::nullopt;  // offscreen, minimal, vnc, eglfs ...: no display server to reach
}
