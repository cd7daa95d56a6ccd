#pragma once

// Saved states built as text, in the framework's binary XML form that a host hands back, for the
// tests and benchmarks of what a restore refuses and what it takes.

#include <juce_core/juce_core.h>

#include <string>

namespace kestrova::tamberlin::test
{

// The framework's binary form of an XML text, as copyXmlToBinary writes it.
inline juce::MemoryBlock binaryOfText(const std::string& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(xml.size()));
    out.write(xml.data(), xml.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

// A root holding elements nested depth deep.
inline std::string nestedUnderRoot(int depth)
{
    std::string xml = "<TamberlinPrototype>";
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml + "</TamberlinPrototype>";
}

} // namespace kestrova::tamberlin::test
