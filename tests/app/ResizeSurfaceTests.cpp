#include "Zenmirl/panel/PaperLayout.hpp"
#include "Zenmirl/panel/ResizeSurface.hpp"
#include "Zenmirl/panel/WindowControls.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace zenmirl {
namespace {

using platform::HitTarget;
using platform::MouseEvent;
using platform::Point;
using platform::Rect;
using platform::sim::SimPanel;
using platform::sim::SimPlatform;
using platform::sim::SimScreens;

// The paper (570, 535, 780, 520) hangs from the top of the primary 1920 x 1080 screen's placement area.
const Rect paperOnScreen{570, 535, 780, 520};

class ResizeSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::PanelConfiguration configuration;
        configuration.contentRect = PaperLayout::panelFrame(paperOnScreen);
        configuration.minSize = PaperLayout::minimumFrameSize;
        window = std::static_pointer_cast<SimPanel>(sim.makePanel(configuration));
        surface =
            std::make_shared<ResizeSurface>(configuration.contentRect.size, sim.screens(), sim.pointer());
        Rect bounds = surface->bounds();
        surface->windowControls = std::make_shared<WindowControls>(
            window,
            Rect{182, bounds.height() - 176 - 28, WindowControls::size.width, WindowControls::size.height});
        surface->windowControls->action = [this](int index) { actions.push_back(index); };
        surface->dragHoverChanged = [this](bool expanded) { hovers.push_back(expanded); };
        surface->moved = [this] { ++moves; };
        surface->resized = [this] { ++resizes; };
        window->setContentView(surface);
        surface->attach(window);
        window->orderFrontRegardless();
    }

    // A screen point at a point of the view.
    Point onScreen(Point inView) const {
        return {inView.x + window->frame().minX(), inView.y + window->frame().minY()};
    }

    MouseEvent eventAt(Point screenPoint) const {
        MouseEvent event;
        event.screenLocation = screenPoint;
        event.location = {screenPoint.x - window->frame().minX(), screenPoint.y - window->frame().minY()};
        return event;
    }

    void pointerAt(Point screenPoint) {
        sim.pointer().at = screenPoint;
        window->movePointer(screenPoint);
    }

    Rect paper() const { return PaperLayout::paperRect(window->frame()); }

    SimPlatform sim{std::filesystem::temp_directory_path() / "zenmirl-resize-surface"};
    std::shared_ptr<SimPanel> window;
    std::shared_ptr<ResizeSurface> surface;
    std::vector<int> actions;
    std::vector<bool> hovers;
    int moves = 0;
    int resizes = 0;
};

TEST_F(ResizeSurfaceTest, HitTestSendsGripsAndHandleToTheSurfaceAndTheMarginNowhere) {
    // The paper in the view runs from (176, 288) to (956, 808).
    struct Case {
        const char* name;
        Point point;
        HitTarget target;
        ResizeSurface::Edges edges;
    };
    const Case cases[] = {
        {"7 right of the right edge", {963, 500}, HitTarget::surface, {true, false}},
        {"8 right of the right edge", {964, 500}, HitTarget::nothing, {false, false}},
        {"7 below the bottom edge", {500, 281}, HitTarget::surface, {false, true}},
        {"bottom right corner", {960, 284}, HitTarget::surface, {true, true}},
        {"on the paper", {500, 500}, HitTarget::subviews, {false, false}},
        {"drag handle", {566, 800}, HitTarget::surface, {false, false}},
        {"window buttons", {190, 795}, HitTarget::windowControls, {false, false}},
        {"shadow margin above", {566, 900}, HitTarget::nothing, {false, false}},
        {"shadow margin left", {100, 500}, HitTarget::nothing, {false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(surface->hitTest(c.point), c.target) << c.name;
        EXPECT_EQ(surface->edges(c.point), c.edges) << c.name;
    }
}

TEST_F(ResizeSurfaceTest, ClicksOnThePaperReachTheWebViewAndInTheMarginNothing) {
    EXPECT_EQ(window->click(onScreen({500, 500})), HitTarget::subviews);
    EXPECT_EQ(window->click(onScreen({50, 50})), HitTarget::nothing);
    EXPECT_EQ(window->webClicks, 1);
}

TEST_F(ResizeSurfaceTest, DragHandleGrowsWhenHoveredAndNeverCrowdsANarrowPaper) {
    EXPECT_EQ(surface->dragRect(), Rect(470, 780, 192, 28));
    pointerAt(onScreen({566, 790}));
    EXPECT_TRUE(surface->dragExpanded());
    EXPECT_EQ(surface->dragRect(), Rect(386, 780, 360, 60));
    EXPECT_EQ(window->trackingAreas.front().rect, surface->dragRect());
    EXPECT_EQ(hovers, std::vector<bool>{true});

    // A paper 400 wide: the expanded handle is 320, the resting one stays 192.
    window->setFrame(PaperLayout::panelFrame({570, 535, 400, 520}), true);
    EXPECT_EQ(surface->dragRect().width(), 320);
    pointerAt(onScreen({386, 800}));
    pointerAt(onScreen({50, 50}));
    EXPECT_FALSE(surface->dragExpanded());
    EXPECT_EQ(surface->dragRect().width(), 192);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

TEST_F(ResizeSurfaceTest, TrackingAreasAndCursorRectanglesFollowTheGeometry) {
    ASSERT_EQ(window->trackingAreas.size(), 2u);
    EXPECT_EQ(window->trackingAreas[0], (platform::TrackingArea{surface->dragRect(), ""}));
    EXPECT_EQ(window->trackingAreas[1], (platform::TrackingArea{{176, 772, 780, 36}, "controls"}));
    std::vector<platform::CursorRect> expected{
        {{470, 780, 192, 28}, platform::Cursor::openHand},
        {{182, 780, 82, 28}, platform::Cursor::arrow},
        {{949, 288, 14, 520}, platform::Cursor::resizeLeftRight},
        {{176, 281, 780, 14}, platform::Cursor::resizeUpDown},
    };
    EXPECT_EQ(window->cursorRects, expected);
    EXPECT_EQ(window->windowControlsFrame(), Rect(182, 780, 82, 28));
}

TEST_F(ResizeSurfaceTest, ResizeKeepsTheTopLeftCornerAndStaysWithinMinimumAndScreen) {
    Point corner = onScreen({956, 288});
    struct Case {
        const char* name;
        Point by;
        Rect paper;
    };
    const Case cases[] = {
        {"both edges follow the pointer", {100, -100}, {570, 435, 880, 620}},
        {"never below 712 x 664", {-1000, 1000}, {570, 855, 360, 200}},
        {"never past the screen's right and bottom", {5000, -5000}, {570, 0, 1350, 1055}},
    };
    for (const Case& c : cases) {
        window->setFrame(PaperLayout::panelFrame(paperOnScreen), true);
        EXPECT_EQ(window->drag(corner, {{corner.x + c.by.x, corner.y + c.by.y}}), HitTarget::surface)
            << c.name;
        EXPECT_EQ(paper(), c.paper) << c.name;
    }
    EXPECT_EQ(resizes, 3);
    EXPECT_EQ(moves, 0);
}

TEST_F(ResizeSurfaceTest, RightGripAloneChangesOnlyTheWidth) {
    Point right = onScreen({963, 500});
    window->drag(right, {{right.x + 40, right.y - 300}});
    EXPECT_EQ(paper(), Rect(570, 535, 820, 520));
}

TEST_F(ResizeSurfaceTest, MovingTheHandleOntoASecondScreenClampsThePaperThere) {
    sim.screens().list.push_back(SimScreens::make({1920, 0, 1280, 800}, 2));
    Point handle = onScreen({566, 800});
    window->drag(handle, {{2500, 500}});
    EXPECT_EQ(paper(), Rect(2110, 0, 780, 520));
    EXPECT_EQ(moves, 1);
}

TEST_F(ResizeSurfaceTest, HandleStaysExpandedWhileDraggedAndCollapsesWhenReleasedOutside) {
    Point handle = onScreen({566, 790});
    pointerAt(handle);
    ASSERT_TRUE(surface->dragExpanded());
    surface->mouseDown(eventAt(handle));
    ASSERT_TRUE(surface->moveGesture());

    // The pointer goes below the screen, where the paper cannot follow.
    Point away{handle.x, -300};
    surface->mouseDragged(eventAt({handle.x + 10, handle.y - 10}));
    pointerAt(away);
    EXPECT_TRUE(surface->dragExpanded());

    surface->mouseUp(eventAt(away));
    EXPECT_FALSE(surface->moveGesture());
    EXPECT_FALSE(surface->dragExpanded());
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    EXPECT_EQ(moves, 1);
}

TEST_F(ResizeSurfaceTest, WindowButtonsShowOnlyInTheTopBandOfThePaper) {
    auto alphas = [this] {
        std::vector<double> values;
        for (const auto& button : surface->windowControls->buttons())
            values.push_back(button->alpha());
        return values;
    };
    EXPECT_EQ(alphas(), (std::vector<double>{0, 0, 0}));
    pointerAt(onScreen({700, 800}));
    EXPECT_TRUE(surface->windowControls->hovering());
    EXPECT_EQ(alphas(), (std::vector<double>{1, 1, 1}));
    pointerAt(onScreen({700, 770}));
    EXPECT_FALSE(surface->windowControls->hovering());
    EXPECT_EQ(alphas(), (std::vector<double>{0, 0, 0}));

    surface->updateControls(onScreen({300, 790}));
    EXPECT_TRUE(surface->windowControls->hovering());
}

TEST_F(ResizeSurfaceTest, WindowButtonsAreThePlatformsStandardOnesInIndexOrder) {
    const auto& buttons = surface->windowControls->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const double xs[] = {8, 30, 52};
    const char* labels[] = {"关闭窗口", "最小化", "最大化／还原"};
    for (int i = 0; i < 3; ++i) {
        auto* button = static_cast<platform::sim::SimWindowButton*>(buttons[i].get());
        EXPECT_EQ(button->tag(), i);
        EXPECT_EQ(button->frame().minX(), xs[i]);
        EXPECT_EQ(button->toolTip, labels[i]);
        EXPECT_EQ(button->accessibilityLabel, labels[i]);
        EXPECT_TRUE(button->isEnabled());
    }
    buttons[2]->performClick();
    buttons[0]->performClick();
    EXPECT_EQ(actions, (std::vector<int>{2, 0}));
}

TEST_F(ResizeSurfaceTest, AMissingButtonKindIsSkipped) {
    window->missingButtons = {platform::WindowButtonKind::miniaturize};
    window->buttons.clear();
    WindowControls controls(window, {182, 780, 82, 28});
    ASSERT_EQ(controls.buttons().size(), 2u);
    EXPECT_EQ(controls.buttons()[1]->tag(), WindowControls::zoomIndex);
}

} // namespace
} // namespace zenmirl
