// The genie's frames on the real OpenGL stack, off screen through EGL (llvmpipe where there is no
// GPU), at the default panel size: one frame with its read-back, the same with a new snapshot to
// upload first, and as the anchor a frame that draws nothing but is cleared and read back the same way.
#include "Zenmirl/panel/GenieView.hpp"
#include "platform/linux/gtk/LinuxEglTarget.hpp"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace zenmirl;
using platform::linux_::LinuxEglTarget;

constexpr int width = 1132;
constexpr int height = 984;

std::shared_ptr<platform::GpuTexture> picture() {
    platform::Image image{width, height, 1, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0xff)};
    return std::make_shared<platform::linux_::LinuxGpuTexture>(std::move(image));
}

platform::GpuDraw frame(std::shared_ptr<platform::GpuTexture> texture, float closed, int vertices) {
    auto u = GenieUniforms::forView({width, height}, closed, false);
    return {std::make_shared<platform::linux_::LinuxGpuProgram>(GenieView::shaderSource()),
            {{"u", {u.closed, u.targetWidth, u.paperHeight, u.centered}}, {"paperTop", {u.paperTop}}},
            std::move(texture),
            vertices};
}

LinuxEglTarget* target() {
    static std::unique_ptr<LinuxEglTarget> made = LinuxEglTarget::make();
    return made.get();
}

void run(benchmark::State& state, bool newPicture, int vertices) {
    if (!target()) {
        state.SkipWithError("no EGL surfaceless GLES 3 context");
        return;
    }
    auto draw = frame(picture(), 0.5f, vertices);
    target()->render(draw, width, height);
    for (auto _ : state) {
        if (newPicture)
            draw.texture = picture();
        benchmark::DoNotOptimize(target()->render(draw, width, height));
    }
}

void BM_GenieFrameOffscreen(benchmark::State& state) {
    run(state, false, GenieView::meshVertices);
}
BENCHMARK(BM_GenieFrameOffscreen)->Unit(benchmark::kMillisecond);

void BM_GenieFrameWithSnapshotUpload(benchmark::State& state) {
    run(state, true, GenieView::meshVertices);
}
BENCHMARK(BM_GenieFrameWithSnapshotUpload)->Unit(benchmark::kMillisecond);

void BM_ClearAndReadBackAnchor(benchmark::State& state) {
    run(state, false, 0);
}
BENCHMARK(BM_ClearAndReadBackAnchor)->Unit(benchmark::kMillisecond);

} // namespace
