// The end-to-end suite's entry: JUCE's GUI up for the whole run, on a display that has the
// window-manager atoms JUCE expects.

#include "JuceEnvironment.h"

#include <gtest/gtest.h>

void createWindowManagerAtoms();   // WindowManagerAtoms.cpp

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    createWindowManagerAtoms();
    ::testing::AddGlobalTestEnvironment (new lw::test::JuceEnvironment());
    return RUN_ALL_TESTS();
}
