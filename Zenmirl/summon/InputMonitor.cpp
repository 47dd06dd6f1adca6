#include "Zenmirl/summon/InputMonitor.hpp"

#include "platform/Clock.hpp"
#include "platform/Keys.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Pointer.hpp"

#include <optional>

namespace zenmirl {

namespace Type = platform::EventType;
namespace Flag = platform::ModifierFlag;
namespace Key = platform::KeyCode;

namespace {

constexpr std::uint32_t listenedTypes[] = {
    Type::mouseMoved,     Type::leftMouseDragged, Type::rightMouseDragged, Type::otherMouseDragged,
    Type::leftMouseUp,    Type::rightMouseUp,     Type::otherMouseUp,      Type::leftMouseDown,
    Type::rightMouseDown, Type::otherMouseDown,   Type::flagsChanged,      Type::keyDown,
    Type::keyUp,
};

// Every modifier that makes a tap of another modifier something other than a plain tap. Caps Lock and
// the numeric-pad flag are left out: a latched Caps Lock must not stop the double tap.
constexpr std::uint64_t chordModifiers =
    Flag::shift | Flag::control | Flag::option | Flag::command | Flag::help | Flag::function;

// The flag a grouped modifier key sets while it is held; absent for every other key.
std::optional<std::uint64_t> ownFlag(std::uint16_t keyCode) {
    switch (keyCode) {
    case Key::rightCommand:
    case Key::command:
        return Flag::command;
    case Key::option:
        return Flag::option;
    case Key::control:
    case Key::rightControl:
        return Flag::control;
    default:
        return std::nullopt;
    }
}

} // namespace

InputMonitor::InputMonitor(platform::EventTaps& taps, platform::Clock& clock, platform::Pointer& pointer,
                           platform::MainQueue& mainQueue)
    // The Super double tap is offered but off until the user turns it on: GNOME and KDE open their
    // launcher on a Super tap, so every summon would open it as well.
    : modifierTap({0, 1}), taps_(taps), clock_(clock), pointer_(pointer), mainQueue_(mainQueue) {}

InputMonitor::~InputMonitor() {
    stop();
}

std::uint64_t InputMonitor::eventMask() {
    std::uint64_t mask = 0;
    for (std::uint32_t type : listenedTypes) {
        if (type < 64)
            mask |= std::uint64_t{1} << type;
    }
    return mask;
}

bool InputMonitor::start() {
    if (running())
        return true;
    stop();
    std::weak_ptr<InputMonitor> weak = weak_from_this();
    tap_ = taps_.create(eventMask(), [weak](const platform::TapEvent& event) {
        if (auto self = weak.lock())
            self->tapCallback(event);
    });
    if (!tap_)
        return false;
    tap_->setEnabled(true);
    return true;
}

void InputMonitor::stop() {
    modifierTap.reset();
    if (tap_)
        tap_->invalidate();
    tap_.reset();
}

void InputMonitor::tapCallback(const platform::TapEvent& event) {
    if (event.type == Type::tapDisabledByTimeout || event.type == Type::tapDisabledByUserInput) {
        modifierTap.reset();
        if (tap_)
            tap_->setEnabled(true);
        return;
    }
    receive(event.type, event);
}

void InputMonitor::receive(std::uint32_t type, const platform::TapEvent& event) {
    switch (type) {
    case Type::leftMouseDown:
    case Type::rightMouseDown:
    case Type::otherMouseDown:
    case Type::keyDown:
    case Type::keyUp:
        modifierTap.reset();
        return;
    case Type::leftMouseDragged:
    case Type::rightMouseDragged:
    case Type::otherMouseDragged:
        modifierTap.reset();
        break;
    case Type::flagsChanged:
        flagsChanged(event);
        return;
    default:
        break;
    }
    if (onMove)
        onMove(event);
}

void InputMonitor::flagsChanged(const platform::TapEvent& event) {
    std::optional<std::uint64_t> own = ownFlag(event.keyCode);
    if (!own || (event.flags & (chordModifiers & ~*own)) || pointer_.pressedButtons() != 0) {
        modifierTap.reset();
        return;
    }
    bool down = (event.flags & *own) != 0;
    if (!modifierTap.update(event.keyCode, down, clock_.uptime()))
        return;
    // The toggle shows or hides the panel; that must not run inside the tap's delivery.
    mainQueue_.async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->onDoubleModifier)
            self->onDoubleModifier();
    });
}

} // namespace zenmirl
