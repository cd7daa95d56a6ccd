#include "tests/support/DesktopAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test process gets JUCE's message manager, as the plug-in has inside a host.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    kestrova::tamberlin::test::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
