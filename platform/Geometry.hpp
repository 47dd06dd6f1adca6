#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Screen geometry in points. The origin is the bottom left corner of the primary screen and y grows
// upward, as everywhere in the application; backends convert from their own coordinates.
namespace zenmirl::platform {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle by its bottom left corner and its size. A negative width or height is not normalised;
// the helpers below treat such a rectangle as empty.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // The rectangle shrunk by dx on the left and on the right and by dy at the bottom and at the top
    // (grown when negative).
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }

    // The common part of two rectangles; an empty rectangle at the origin when they do not overlap.
    Rect intersection(const Rect& other) const {
        double left = std::max(minX(), other.minX());
        double bottom = std::max(minY(), other.minY());
        double right = std::min(maxX(), other.maxX());
        double top = std::min(maxY(), other.maxY());
        if (right <= left || top <= bottom || isEmpty() || other.isEmpty())
            return {};
        return {left, bottom, right - left, top - bottom};
    }
    bool intersects(const Rect& other) const { return !intersection(other).isEmpty(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The pointer rule for unflipped coordinates: inside when left <= x < right and bottom < y <= top, so
// a pointer pinned against the top edge of a screen is inside that screen.
inline bool mouseInRect(Point p, const Rect& r) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

// Plain rectangle containment: the left and bottom edges are inside, the right and top edges outside.
// An empty rectangle contains nothing.
inline bool rectContains(const Rect& r, Point p) {
    if (r.isEmpty())
        return false;
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// A path of straight segments, closed from its last point back to its first. Containment follows the
// non-zero winding rule; a path of fewer than three points contains nothing.
class ClosedPath {
public:
    ClosedPath() = default;
    explicit ClosedPath(std::vector<Point> points) : points_(std::move(points)) {}

    void moveTo(Point p) { points_.assign(1, p); }
    void lineTo(Point p) { points_.push_back(p); }
    const std::vector<Point>& points() const { return points_; }
    bool isEmpty() const { return points_.empty(); }

    bool contains(Point p) const { return winding(p) != 0; }

    // The number of times the path winds around p, counter-clockwise positive. A point exactly on an
    // edge counts by the half-open crossing rule (an upward edge includes its start, a downward edge
    // its end), so that two paths sharing an edge never both contain a point of it.
    int winding(Point p) const {
        if (points_.size() < 3)
            return 0;
        int w = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            Point a = points_[i];
            Point b = points_[(i + 1) % points_.size()];
            if (a.y <= p.y) {
                if (b.y > p.y && side(a, b, p) > 0)
                    ++w;
            } else if (b.y <= p.y && side(a, b, p) < 0) {
                --w;
            }
        }
        return w;
    }

    friend bool operator==(const ClosedPath&, const ClosedPath&) = default;

private:
    // Positive when p lies left of the line from a to b, negative when right, zero when on it.
    static double side(Point a, Point b, Point p) {
        return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    }

    std::vector<Point> points_;
};

} // namespace zenmirl::platform
