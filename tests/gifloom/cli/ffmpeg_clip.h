// Clips for the tests, made by ffmpeg in a test's folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test {

// Runs ffmpeg with args (OUT stands for the clip's name) to make name in folder; its path.
inline std::string MakeClip(const std::filesystem::path& folder, const std::string& name,
                            const std::string& args) {
    const std::string path = (folder / name).string();
    std::string command = "ffmpeg -v error -nostdin -y " + args;
    command.replace(command.find("OUT"), 3, "'" + path + "'");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

}  // namespace test
