// A folder of its own for each test that works on real files, and what such
// tests look for in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace testcommon {

// The file's bytes; empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// The names in Folder, sorted: what a save left behind there.
inline std::vector<std::string> FolderNames(const std::filesystem::path& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// A fresh folder Prefix-XXXXXX under the system's temporary folder, made
// before the test and removed with all in it after, even where the test took
// its write permission away.
class TempDirTest : public testing::Test {
protected:
    explicit TempDirTest(std::string APrefix) : Prefix(std::move(APrefix)) {}

    void SetUp() override {
        std::string Pattern =
            (std::filesystem::temp_directory_path() / (Prefix + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
    }
    void TearDown() override {
        if (Dir.empty())
            return;
        std::error_code Ec;
        std::filesystem::permissions(Dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, Ec);
        std::filesystem::remove_all(Dir, Ec);
    }

    std::filesystem::path Dir;

private:
    std::string Prefix;
};

} // namespace testcommon
