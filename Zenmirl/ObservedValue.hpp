#pragma once

#include <functional>
#include <utility>

namespace zenmirl {

// A value that reports every assignment, also one that keeps the value, to one observer (a stored
// property with an observer on change). Reading it is plain.
template <typename T> class ObservedValue {
public:
    explicit ObservedValue(T initial) : value_(std::move(initial)) {}

    ObservedValue(const ObservedValue&) = delete;
    ObservedValue& operator=(const ObservedValue&) = delete;

    ObservedValue& operator=(T value) {
        value_ = std::move(value);
        if (observer_)
            observer_();
        return *this;
    }

    operator const T&() const { return value_; }
    const T& get() const { return value_; }

    // Sets the function called after every assignment; an empty function removes it.
    void observe(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    T value_;
    std::function<void()> observer_;
};

} // namespace zenmirl
