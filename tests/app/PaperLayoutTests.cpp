#include "Zenmirl/panel/PaperLayout.hpp"

#include <gtest/gtest.h>

namespace zenmirl {
namespace {

using platform::Rect;
using platform::Size;

// A 1920 x 1080 screen whose top 25 points are the menu bar.
const Rect area{0, 0, 1920, 1055};

Rect frameForPaper(double x, double y, double width, double height) {
    return PaperLayout::panelFrame({x, y, width, height});
}

TEST(PaperLayout, PaperAndFrameAreTheShadowMarginApart) {
    Rect frame{100, 50, 1132, 984};
    EXPECT_EQ(PaperLayout::paperRect(frame), Rect(276, 338, 780, 520));
    EXPECT_EQ(PaperLayout::panelFrame(PaperLayout::paperRect(frame)), frame);
}

TEST(PaperLayout, PlacementAreaCutsTheTopAtTheLowerOfInsetAndVisibleFrame) {
    struct Case {
        const char* name;
        Rect visible;
        double inset;
        Rect expected;
    };
    const Case cases[] = {
        {"menu bar lower than the inset", {0, 70, 1920, 985}, 10, {0, 0, 1920, 1055}},
        {"camera inset lower than the menu bar", {0, 0, 1920, 1070}, 32, {0, 0, 1920, 1048}},
        {"nothing reserved", {0, 0, 1920, 1080}, 0, {0, 0, 1920, 1080}},
        {"never negative", {0, 0, 1920, 1080}, 2000, {0, 0, 1920, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaperLayout::placementArea({0, 0, 1920, 1080}, c.visible, c.inset), c.expected) << c.name;
}

TEST(PaperLayout, DraggedFrameClampsThePaperIntoTheArea) {
    Rect start = frameForPaper(500, 535, 780, 520);
    struct Case {
        const char* name;
        Size offset;
        Rect paper;
    };
    const Case cases[] = {
        {"far down and left: bottom left corner", {-10000, -10000}, {0, 0, 780, 520}},
        {"far right and up: right edge, top", {10000, 80}, {1140, 535, 780, 520}},
        {"11 points below the top snaps up", {0, -11}, {500, 535, 780, 520}},
        {"12 points below the top stays", {0, -12}, {500, 523, 780, 520}},
        {"free move inside", {-100, -300}, {400, 235, 780, 520}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaperLayout::paperRect(PaperLayout::draggedFrame(start, c.offset, area)), c.paper)
            << c.name;
}

TEST(PaperLayout, DraggedFrameKeepsAnOversizedPaperAtTheLeftAndHangingFromTheTop) {
    Rect huge = frameForPaper(300, -400, 2400, 1500);
    Rect paper = PaperLayout::paperRect(PaperLayout::draggedFrame(huge, {50, -50}, area));
    EXPECT_EQ(paper, Rect(0, 1055 - 1500, 2400, 1500));
}

TEST(PaperLayout, PlacedFrameWithoutSavedPositionHangsCentredUnderTheStrip) {
    struct Case {
        const char* name;
        double stripMid;
        double paperX;
    };
    const Case cases[] = {
        {"centred", 960, 570},
        {"raised to the left edge", 100, 0},
        {"lowered to the right edge", 1900, 1140},
    };
    for (const Case& c : cases) {
        Rect frame = PaperLayout::placedFrame(area, {1132, 984}, nullptr, c.stripMid);
        EXPECT_EQ(PaperLayout::paperRect(frame), Rect(c.paperX, 535, 780, 520)) << c.name;
    }
}

TEST(PaperLayout, PlacedFrameShrinksThePaperToASmallArea) {
    Rect small{0, 0, 700, 400};
    PaperLayout::PositionFractions saved{0.5, 0.5};
    EXPECT_EQ(PaperLayout::paperRect(PaperLayout::placedFrame(small, {1132, 984}, &saved, 350)),
              Rect(0, 0, 700, 400));
}

TEST(PaperLayout, FractionsRoundTripThroughPlacementAlsoAfterAResize) {
    Rect flushRight = frameForPaper(1140, 300, 780, 520);
    PaperLayout::PositionFractions stored = PaperLayout::fractionsOf(flushRight, area);
    EXPECT_DOUBLE_EQ(stored.x, 1);
    EXPECT_DOUBLE_EQ(stored.y, (1055 - 820) / 535.0);

    Rect smaller = PaperLayout::placedFrame(area, {400 + 352, 300 + 464}, &stored, 960);
    Rect paper = PaperLayout::paperRect(smaller);
    EXPECT_DOUBLE_EQ(paper.maxX(), area.maxX());
    PaperLayout::PositionFractions again = PaperLayout::fractionsOf(smaller, area);
    EXPECT_DOUBLE_EQ(again.x, stored.x);
    EXPECT_DOUBLE_EQ(again.y, stored.y);
}

TEST(PaperLayout, FractionsStayWithinZeroAndOne) {
    struct Case {
        const char* name;
        Rect paper;
        Rect area;
        PaperLayout::PositionFractions expected;
    };
    const Case cases[] = {
        {"left of and above the area", {-300, 1200, 780, 520}, area, {0, 0}},
        {"right of and below the area", {3000, -900, 780, 520}, area, {1, 1}},
        {"no free room: the raw offset, clamped", {0.25, 0, 1920, 1054.5}, area, {0.25, 0.5}},
        {"paper larger than the area", {-50, -50, 2000, 1200}, area, {0, 0}},
    };
    for (const Case& c : cases) {
        Rect frame = PaperLayout::panelFrame(c.paper);
        EXPECT_EQ(PaperLayout::fractionsOf(frame, c.area), c.expected) << c.name;
    }
}

TEST(PaperLayout, MaximizedPaperFillsTheVisibleFrame) {
    Rect visible{0, 40, 1920, 1015};
    EXPECT_EQ(PaperLayout::paperRect(PaperLayout::maximizedFrame(visible)), visible);
}

} // namespace
} // namespace zenmirl
