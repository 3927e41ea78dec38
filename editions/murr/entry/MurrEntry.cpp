// The full edition's entry point, compiled into its own plug-in only: the tests and tools link
// every edition side by side and make each processor from its descriptor by name.

#include "LwShellProcessor.h"
#include "MurrEdition.h"

namespace lw
{
ShellDescriptor makeShellDescriptor() { return makeMurrDescriptor(); }
} // namespace lw

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new lw::ShellProcessor (&lw::makeMurrDescriptor);
}
