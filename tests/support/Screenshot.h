#pragma once

// Pictures of the whole virtual display, for a person to look at afterwards (the build's
// screenshots folder) and for tests that read pixels back.

#include "MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace lw::test
{

// Saves the display as screenshots/<name> in the build tree, after letting the message loop
// run settleMs first, and returns the picture (invalid if none was taken).
inline juce::Image screenshot (const char* name, int settleMs = 0)
{
    const auto file = juce::File (LW_BINARY_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    if (settleMs > 0)
        pumpFor (settleMs);
    const auto command = "import -window root '" + file.getFullPathName() + "'";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
    return juce::ImageFileFormat::loadFrom (file);
}

} // namespace lw::test
