#pragma once

// The framework's message manager for a whole test binary (timers, parameter state, plug-in
// hosting need it). Register once per binary: LW_JUCE_TEST_ENVIRONMENT in one source file.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace lw::test
{

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

} // namespace lw::test

#define LW_JUCE_TEST_ENVIRONMENT \
    static ::testing::Environment* const lwJuceEnvironment = ::testing::AddGlobalTestEnvironment (new ::lw::test::JuceEnvironment())
