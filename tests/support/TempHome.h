#pragma once

// A home folder of the test binary's own for its whole run, made before anything reads HOME
// and removed at the end: nothing the plug-in or its editor keeps per user reaches the real one.

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lw::test
{

class TempHome : public ::testing::Environment
{
public:
    // Made in SetUp, not at start-up: listing the tests must leave nothing behind.
    void SetUp() override
    {
        folder = makeTempFolder ("lw-test-home");
        ASSERT_FALSE (folder.empty()) << "no temporary home folder";
        ::setenv ("HOME", folder.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
        ::setenv ("XDG_CACHE_HOME", (folder + "/.cache").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (folder + "/.local/share").c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

private:
    std::string folder;
};

} // namespace lw::test

/** Once per test binary, registered before any other environment, which it then precedes. */
#define LW_TEMP_HOME \
    static ::testing::Environment* const lwTempHome = ::testing::AddGlobalTestEnvironment (new ::lw::test::TempHome())
