#pragma once

#include "platform/sim/SimPlatform.hpp"

#include <filesystem>
#include <fstream>
#include <string>

// What the benchmarks that launch the application on the simulated platform set up alike.
namespace zenmirl::bench {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A page to load from `folder`, and a launch in the background, as at login.
inline void prepareBackgroundLaunch(platform::sim::SimPlatform& sim, const std::filesystem::path& folder) {
    writeFile(folder / "resources" / "Editor" / "index.html", "<!doctype html>");
    sim.application().setResourcesFolder(folder / "resources");
    sim.application().setArguments({"zenmirl", "--background"});
}

} // namespace zenmirl::bench
