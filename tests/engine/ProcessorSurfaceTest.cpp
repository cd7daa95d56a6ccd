#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace processor_surface_test
{
using kestrova::tamberlin::Processor;

TEST(ProcessorSurface, NameAndMidiFlags)
{
    Processor master;
    EXPECT_EQ(master.getName(), "Quillmarch by Kestrova");
    EXPECT_TRUE(master.acceptsMidi());
    EXPECT_TRUE(master.producesMidi());
}

} // namespace processor_surface_test
