// The genie's off-screen frames rendered by the real OpenGL stack (Mesa's llvmpipe on the test
// desktop), read back from their PNG files and measured against the mesh's formulas.
#include "Zenmirl/panel/GenieView.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"
#include "tests/e2e/WebViewWorld.hpp"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>

namespace zenmirl::e2e {
namespace {

// The view is made at this size, the picture has it, and the frame read back is compared with it,
// so the three stay comparable only while they share these numbers.
constexpr int width = 1132;
constexpr int height = 984;
const int paperLeft = static_cast<int>(PaperLayout::marginLeft);
// Right and bottom are exclusive edges: the last paper column is paperRight - 1, and the paper is
// paperRight - paperLeft wide.
const int paperRight = width - static_cast<int>(PaperLayout::marginRight);
const int paperTop = static_cast<int>(PaperLayout::marginTop);
const int paperBottom = height - static_cast<int>(PaperLayout::marginBottom);

std::uint8_t* pixel(platform::Image& image, int x, int y) {
    // Rows are packed with no padding, four bytes to a pixel. Nothing checks x and y, so callers
    // keep them inside the image.
    return image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
}

// A page-like picture: an opaque paper with colour ramps, a faint black shadow around it, and nothing
// further out. Premultiplied, as the web view's snapshots are.
platform::Image pagePicture() {
    // The vector starts as zeros, so whatever the loop leaves alone is fully transparent.
    platform::Image image{width, height, 1,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixel(image, x, y);
            bool onPaper = x >= paperLeft && x < paperRight && y >= paperTop && y < paperBottom;
            // This band also covers the paper itself, which is why the paper is tested first
            // below.
            bool inShadow =
                x >= paperLeft - 12 && x < paperRight + 12 && y >= paperTop - 12 && y < paperBottom + 12;
            if (onPaper) {
                // The ramps run along different axes, so a mirrored or flipped frame would not
                // match. At x = 1131 the value is 1131 * 255 / 1132 = 254, so it never overflows a
                // byte.
                p[0] = static_cast<std::uint8_t>(x * 255 / width);
                p[1] = static_cast<std::uint8_t>(y * 255 / height);
                p[2] = 200;
                p[3] = 255;
            } else if (inShadow) {
                p[3] = 40;
            }
        }
    }
    return image;
}

// The PNG file's pixels, premultiplied RGBA from the top.
platform::Image readPng(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    platform::Image image;
    // On failure cairo still returns a surface that carries the error, so the status is asked and
    // the destroy below runs either way. The image then has no pixels.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                // Cairo keeps a pixel as one native 32-bit word with alpha on top, so shifts find
                // the channels whatever the byte order. The stride may exceed width * 4.
                std::uint32_t argb = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                std::uint8_t* p = pixel(image, x, y);
                p[0] = static_cast<std::uint8_t>(argb >> 16);
                p[1] = static_cast<std::uint8_t>(argb >> 8);
                p[2] = static_cast<std::uint8_t>(argb);
                p[3] = static_cast<std::uint8_t>(argb >> 24);
            }
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

double smoothstep(double a, double b, double x) {
    // With a = 0, b = 0.6 and x = 0.5, t is 0.833 and the result 0.926. The two ends must differ.
    double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

class GenieRenderTest : public DesktopPlatformSuite {
protected:
    void SetUp() override {
        genie = GenieView::make(*platformObject, {0, 0, width, height});
        // A fatal failure here leaves SetUp and keeps the test body from running, so no test uses
        // a null genie.
        ASSERT_TRUE(genie) << "the test desktop has OpenGL through llvmpipe";
        genie->load(picture);
    }

    platform::Image frame(float closed) {
        writeFile(folder.path() / "frame.png", genie->renderTestFrame(closed));
        return readPng(folder.path() / "frame.png");
    }

    TempFolder folder;
    platform::Image picture = pagePicture();
    std::shared_ptr<GenieView> genie;
};

TEST_F(GenieRenderTest, OpenFrameIsThePictureAndClosedFrameIsEmpty) {
    platform::Image open = frame(0);
    ASSERT_EQ(open.width, width);
    ASSERT_EQ(open.height, height);
    // Only the largest difference is kept, so a wrong frame gives one failure and not millions.
    int worst = 0;
    for (std::size_t i = 0; i < open.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(open.pixels[i]) - int(picture.pixels[i])));
    EXPECT_LE(worst, 1) << "every channel within 1/255 of the snapshot";

    platform::Image closed = frame(1);
    // An empty buffer would satisfy all_of, so the size is checked first.
    ASSERT_EQ(closed.pixels.size(), picture.pixels.size());
    EXPECT_TRUE(
        std::all_of(closed.pixels.begin(), closed.pixels.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST_F(GenieRenderTest, HalfClosedTopGenieIsAFunnelAsWideAsTheMeshSays) {
    platform::Image half = frame(0.5f);
    auto u = GenieUniforms::forView({width, height}, 0.5f, false);
    // At half closed the squeeze is 0.926 and the pull 0.135: nearly all of the narrowing, little
    // of the travel.
    double squeeze = smoothstep(0, 0.6, 0.5);
    double pull = smoothstep(0.35, 1, 0.5);
    double lastWidth = 0;
    for (double down : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        // The picture's row `down` of the paper, where the pull has moved it.
        double sourceY = u.paperTop + down * u.paperHeight;
        int y = static_cast<int>(std::lround((u.paperTop + (sourceY - u.paperTop) * (1 - pull)) * height));
        double funnel = u.targetWidth + (1 - u.targetWidth) * smoothstep(0, 1, down);
        // The squeeze blends from full width to the funnel's width at this row, then the pull
        // blends that towards the target's width.
        double share = (1 + (funnel - 1) * squeeze) * (1 - pull) + u.targetWidth * pull;
        double expected = (paperRight - paperLeft) * share;
        int first = -1;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            // The threshold skips the shadow, whose alpha is 40, and finds the paper's edges.
            if (pixel(half, x, y)[3] >= 128) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        ASSERT_GE(first, 0) << "row " << down;
        double covered = last - first + 1;
        EXPECT_NEAR(covered, expected, 4) << "row " << down << " at y " << y;
        // Both ends are inclusive, hence the one added: columns 0 to 1131 would have their centre
        // at 566, half of 1132.
        EXPECT_NEAR((first + last + 1) / 2.0, width / 2.0, 2) << "centred, row " << down;
        EXPECT_GT(covered, lastWidth) << "wider further down, row " << down;
        lastWidth = covered;
    }
}

} // namespace
} // namespace zenmirl::e2e
