/*
 * Carries user sentences in plain std::runtime_error exceptions and swaps the text of other
 * exceptions for one fixed sentence.
 */
#include "transfer/bsp/BspTransferErrors.h"

#include <stdexcept>
#include <typeinfo>

namespace kestrova::tamberlin
{

void failBsp(const juce::String& sentence)
{
    throw std::runtime_error(sentence.toStdString());
}

juce::String bspUserSentence(const std::exception& error)
{
    // Compares the exact type, so derived classes such as std::system_error get the fixed
    // sentence.
    if (typeid(error) == typeid(std::runtime_error))
        return juce::String::fromUTF8(error.what());
    return "BSP transfer stopped by an internal error. Read BSP again before sending.";
}

} // namespace kestrova::tamberlin
