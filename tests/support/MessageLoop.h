#pragma once

// Waiting on the framework's message loop: tests wait for a condition with a deadline, never for
// a fixed time, so they hold on a loaded machine and take no longer than they must.

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>

namespace lw::test
{

// Runs the message loop until pred holds (true) or ms pass (false).
template <typename Pred>
bool pumpUntil (Pred pred, int ms = 20000)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (! pred())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// Like pumpUntil, and also the longest single turn of the message loop (how long the message
// thread was held at a stretch) into longestTurnMs; beforeTurn and afterTurn run around each turn.
template <typename Pred>
bool pumpWatching (Pred pred, int ms, double& longestTurnMs, const std::function<void()>& beforeTurn = {},
                   const std::function<void()>& afterTurn = {})
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (! pred())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        if (beforeTurn)
            beforeTurn();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        longestTurnMs = std::max (longestTurnMs, juce::Time::getMillisecondCounterHiRes() - start);
        if (afterTurn)
            afterTurn();
    }
    return true;
}

// Runs the message loop for ms: for letting things happen that nothing can be seen waiting on.
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

} // namespace lw::test
