// Injects input into an X server through XTEST, one event per step, for the end-to-end tests.
// xdotool sends a modifier's release twice and warps the pointer without raw motion, so the tests
// use this instead.
//
//   xinject [-d DISPLAY] STEP...
//   STEP: move DX DY          relative motion (raw motion with these deltas)
//         moveto X Y          absolute motion to root pixels
//         keydown K | keyup K | tap K     K is a keysym name (Control_L, a) or a keycode number
//         down B | up B | click B         mouse button B (1 left, 2 middle, 3 right)
//         type TEXT           taps each ASCII character of TEXT (letters, digits, space)
//         sleep MS
//         repeat N STEP...    the rest of the line N times
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "xinject: %s\n", why);
    std::exit(2);
}

unsigned keycodeOf(Display* display, const std::string& name) {
    char* end = nullptr;
    unsigned long number = std::strtoul(name.c_str(), &end, 10);
    if (!name.empty() && *end == '\0')
        return static_cast<unsigned>(number);
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol)
        usage(("unknown key " + name).c_str());
    KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0)
        usage(("no keycode for " + name).c_str());
    return code;
}

void key(Display* display, unsigned code, bool down) {
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
}

void button(Display* display, unsigned b, bool down) {
    XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime);
    XSync(display, False);
}

void typeText(Display* display, const std::string& text) {
    for (char c : text) {
        std::string name = c == ' ' ? "space" : std::string(1, c);
        unsigned code = keycodeOf(display, name);
        key(display, code, true);
        key(display, code, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

std::size_t run(Display* display, const std::vector<std::string>& args, std::size_t i);

std::size_t step(Display* display, const std::vector<std::string>& args, std::size_t i) {
    auto need = [&](std::size_t n) {
        if (i + n >= args.size())
            usage(("missing argument for " + args[i]).c_str());
    };
    const std::string& verb = args[i];
    if (verb == "move" || verb == "moveto") {
        need(2);
        int a = std::atoi(args[i + 1].c_str()), b = std::atoi(args[i + 2].c_str());
        if (verb == "move")
            XTestFakeRelativeMotionEvent(display, a, b, CurrentTime);
        else
            XTestFakeMotionEvent(display, -1, a, b, CurrentTime);
        XSync(display, False);
        return i + 3;
    }
    if (verb == "keydown" || verb == "keyup" || verb == "tap") {
        need(1);
        unsigned code = keycodeOf(display, args[i + 1]);
        if (verb != "keyup")
            key(display, code, true);
        if (verb != "keydown")
            key(display, code, false);
        return i + 2;
    }
    if (verb == "down" || verb == "up" || verb == "click") {
        need(1);
        unsigned b = static_cast<unsigned>(std::atoi(args[i + 1].c_str()));
        if (verb != "up")
            button(display, b, true);
        if (verb != "down")
            button(display, b, false);
        return i + 2;
    }
    if (verb == "type") {
        need(1);
        typeText(display, args[i + 1]);
        return i + 2;
    }
    if (verb == "sleep") {
        need(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[i + 1].c_str())));
        return i + 2;
    }
    if (verb == "repeat") {
        need(2);
        int n = std::atoi(args[i + 1].c_str());
        std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 2, args.end());
        for (int k = 0; k < n; ++k)
            run(display, rest, 0);
        return args.size();
    }
    usage(("unknown step " + verb).c_str());
}

std::size_t run(Display* display, const std::vector<std::string>& args, std::size_t i) {
    while (i < args.size())
        i = step(display, args, i);
    return i;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* name = nullptr;
    if (args.size() >= 2 && args[0] == "-d") {
        name = argv[2];
        args.erase(args.begin(), args.begin() + 2);
    }
    Display* display = XOpenDisplay(name);
    if (!display)
        usage("cannot open the display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        usage("the server has no XTEST");
    run(display, args, 0);
    XCloseDisplay(display);
    return 0;
}
