#include "JuceEnvironment.h"

LW_JUCE_TEST_ENVIRONMENT;
