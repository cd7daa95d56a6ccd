/*
 * Reads a plug-in through the framework's classes, and its program lists through raw VST3
 * interfaces, and turns the answers into indented text lines written to the caller's stream. The
 * small formatters return strings and the printers combine them, so names from the plug-in pass
 * through one quoting helper and raw MIDI bytes through one hex helper. The test for
 * MIDI-controller parameters decides both the counts in the parameter heading and which lines
 * follow it, so the two agree. No results are kept between calls, and the printers can be called
 * in any order.
 */
#include "tools/PluginReport.h"

#include "tools/FrameworkInternals.h"

// The host reads a component's program lists through the VST3 interfaces, as a DAW does; the
// interface ids are defined by JUCE's VST3 host format.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include QUILLMARCH_JUCE_VST3_HEADERS
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

namespace quillmarch::host
{
namespace
{
// Wraps the text in double quotes and puts a backslash before each quote or backslash inside it,
// so a"b becomes "a\"b". Working byte by byte is sound for UTF-8, because no byte of a multi-byte
// character equals either of those two. Line breaks pass through unchanged.
std::string quoted(const juce::String& text)
{
    std::string result = "\"";
    for (const auto c : text.toStdString())
    {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

std::string hexBytes(const juce::uint8* data, int size)
{
    std::string text;
    // Two hex digits and the terminating zero need three of these four bytes.
    char byte[4];
    for (int index = 0; index < size; ++index)
    {
        std::snprintf(byte, sizeof(byte), "%02X", static_cast<unsigned>(data[index]));
        if (index > 0)
            text += ' ';
        text += byte;
    }
    return text;
}

// Expects the status with its channel bits already cleared and the channel counted from 1, as
// midiText passes them. Program change and channel pressure carry one data byte, so second is
// ignored for them.
std::string channelMessageText(int status, int channel, int first, int second)
{
    const auto ch = " ch " + std::to_string(channel);
    const auto a = std::to_string(first);
    const auto b = std::to_string(second);
    switch (status)
    {
    case 0x80:
        return "note-off" + ch + " note " + a + " velocity " + b;
    case 0x90:
        return "note-on" + ch + " note " + a + " velocity " + b;
    case 0xa0:
        return "poly-pressure" + ch + " note " + a + " value " + b;
    case 0xb0:
        return "control-change" + ch + " controller " + a + " value " + b;
    case 0xc0:
        return "program-change" + ch + " program " + a;
    case 0xd0:
        return "channel-pressure" + ch + " value " + a;
    // midiText sends only 0x80 to 0xe0 here, so what remains is 0xe0, pitch bend. Its low seven
    // bits come first: data bytes 0 and 64 give 0 | (64 << 7) = 8192, the centre position.
    default:
        return "pitch-bend" + ch + " value " + std::to_string(first | (second << 7));
    }
}
} // namespace

std::string formatNumber(double value)
{
    // NaN fails both comparisons and so ends up as "nan".
    if (!std::isfinite(value))
        return value > 0 ? "inf" : (value < 0 ? "-inf" : "nan");
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    // A very large number does not fit in the 64 characters with its six decimals; the fallback
    // then keeps its trailing zeros.
    if (error != std::errc{})
        return std::to_string(value);
    std::string result(text, end);
    // Six decimals guarantee a point in the text, so the trimming stops there at the latest and
    // whole-number zeros survive: "100.000000" becomes "100." and then "100".
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.')
        result.pop_back();
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0"; the sign is
    // dropped.
    return result == "-0" ? "0" : result;
}

std::string formatExact(float value)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
    return error == std::errc{} ? std::string(text, end) : std::to_string(value);
}

std::string midiText(const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();
    if (size <= 0)
        return "empty message";
    const int status = data[0];
    // A data byte missing from a short message reads as 0 instead of reaching past the end of the
    // data.
    const auto dataByte = [&](int index) { return index < size ? static_cast<int>(data[index]) : 0; };

    // Channel messages hold the kind in the high four bits and the channel, from 0, in the low
    // four: 0x99 splits into note-on 0x90 and channel 10.
    if (status >= 0x80 && status < 0xf0)
        return channelMessageText(status & 0xf0, (status & 0x0f) + 1, dataByte(1), dataByte(2));

    switch (status)
    {
    case 0xf0:
        return "sysex " + std::to_string(size) + " bytes " + hexBytes(data, size);
    case 0xf1:
        return "quarter-frame value " + std::to_string(dataByte(1));
    case 0xf2:
        // Fourteen bits, low seven first: data bytes 16 and 2 give 16 | (2 << 7) = 272.
        return "song-position " + std::to_string(dataByte(1) | (dataByte(2) << 7));
    case 0xf3:
        return "song-select " + std::to_string(dataByte(1));
    case 0xf6:
        return "tune-request";
    case 0xf8:
        return "clock";
    case 0xfa:
        return "start";
    case 0xfb:
        return "continue";
    case 0xfc:
        return "stop";
    case 0xfe:
        return "active-sensing";
    case 0xff:
        return "reset";
    // Reached by status values without a case above and by data that does not start with a status
    // byte; the bytes are shown as they are.
    default:
        return "bytes " + hexBytes(data, size);
    }
}

juce::String parameterId(const juce::AudioProcessorParameter& parameter)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return juce::String(parameter.getParameterIndex());
}

bool isMidiControllerParameter(const juce::AudioProcessorParameter& parameter)
{
    // Compiled once, at the first call, since the test runs for every parameter. The whole name
    // has to match, so a longer name that merely contains such text is not taken for a controller.
    static const std::regex pattern(R"(MIDI CC \d+\|\d+)");
    return !parameter.isAutomatable() && std::regex_match(parameter.getName(1024).toStdString(), pattern);
}

void printDescription(std::ostream& out, const juce::PluginDescription& description)
{
    out << "plug-in\n"
        << "  name: " << description.name << "\n"
        << "  vendor: " << description.manufacturerName << "\n"
        << "  version: " << description.version << "\n"
        << "  category: " << description.category << "\n"
        << "  format: " << description.pluginFormatName << "\n"
        << "  instrument: " << (description.isInstrument ? "yes" : "no") << "\n"
        << "  file: " << description.fileOrIdentifier << "\n";
}

void printBuses(std::ostream& out, juce::AudioPluginInstance& instance)
{
    out << "buses\n";
    for (const bool input : {true, false})
    {
        const auto* direction = input ? "input" : "output";
        const auto count = instance.getBusCount(input);
        // A direction without buses still gets a line, so its absence is stated rather than left
        // to be noticed.
        if (count == 0)
            out << "  audio " << direction << "s: none\n";
        for (int index = 0; index < count; ++index)
        {
            const auto* bus = instance.getBus(input, index);
            const auto layout = bus->getCurrentLayout();
            out << "  audio " << direction << " " << index + 1 << ": " << quoted(bus->getName()) << ", "
                << bus->getNumberOfChannels() << " channel" << (bus->getNumberOfChannels() == 1 ? "" : "s") << " ("
                << layout.getDescription() << "), " << (bus->isEnabled() ? "enabled" : "disabled") << "\n";
        }
    }
    out << "  midi input: " << (instance.acceptsMidi() ? "yes" : "no") << "\n"
        << "  midi output: " << (instance.producesMidi() ? "yes" : "no") << "\n";
}

void printPrograms(std::ostream& out, juce::AudioPluginInstance& instance)
{
    // A DAW's preset menu reads the VST3 unit information of the component directly.
    struct UnitReader final : juce::ExtensionsVisitor
    {
        // Called from within getExtensions when the instance is a VST3 one. For other formats
        // found stays false and nothing is printed.
        void visitVST3Client(const VST3Client& client) override
        {
            Steinberg::Vst::IUnitInfo* info = nullptr;
            auto* component = client.getIComponentPtr();
            if (component == nullptr ||
                component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&info)) !=
                    Steinberg::kResultOk ||
                info == nullptr)
                return;
            // Set as soon as the component offers unit information, even if it has no lists, so
            // that case prints "programs: 0" rather than nothing.
            found = true;
            for (Steinberg::int32 list = 0; list < info->getProgramListCount(); ++list)
            {
                Steinberg::Vst::ProgramListInfo listInfo{};
                if (info->getProgramListInfo(list, listInfo) != Steinberg::kResultOk)
                    continue;
                for (Steinberg::int32 program = 0; program < listInfo.programCount; ++program)
                {
                    Steinberg::Vst::String128 name{};
                    // The name is asked for by the list's id, not by its index; the numbers in the
                    // output are the indices plus one. A program whose name cannot be read still
                    // gets a line and counts towards the total.
                    const bool named = info->getProgramName(listInfo.id, program, name) == Steinberg::kResultOk;
                    lines.push_back("  program list " + std::to_string(list + 1) + " program " +
                                    std::to_string(program + 1) + ": " +
                                    (named ? quoted(juce::String(juce::CharPointer_UTF16(
                                                 reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name))))
                                           : std::string("no name")));
                }
            }
            // A successful queryInterface hands over a reference, which is given back here; the
            // early return above holds none.
            info->release();
        }
        bool found = false;
        std::vector<std::string> lines;
    } reader;
    instance.getExtensions(reader);
    if (!reader.found)
        return;
    // The lines were collected first because the heading needs their number.
    out << "programs: " << reader.lines.size() << "\n";
    for (const auto& line : reader.lines)
        out << line << "\n";
}

void printParameters(std::ostream& out, juce::AudioPluginInstance& instance, int instanceNumber,
                     bool showMidiControllers)
{
    // Controllers are counted in a pass of their own, as the heading comes before the parameter
    // lines. With 150 parameters, 130 of them controllers, it reads 20 shown and 130 hidden, or
    // 150 shown and 0 hidden when showMidiControllers is set.
    const auto& parameters = instance.getParameters();
    int controllers = 0;
    for (const auto* parameter : parameters)
        controllers += isMidiControllerParameter(*parameter) ? 1 : 0;

    const auto shown = showMidiControllers ? parameters.size() : parameters.size() - controllers;
    out << "parameters of instance " << instanceNumber << ": " << shown << " shown, "
        << (showMidiControllers ? 0 : controllers) << " MIDI-controller parameters hidden\n";

    const auto* bypass = instance.getBypassParameter();
    for (auto* parameter : parameters)
    {
        const bool controller = isMidiControllerParameter(*parameter);
        if (controller && !showMidiControllers)
            continue;
        // Takes a normalised value, so 0 and 1 give the plug-in's own wording for the two ends of
        // the range.
        const auto text = [&](float value) { return quoted(parameter->getText(value, 1024)); };
        out << "  parameter " << parameterId(*parameter) << " " << quoted(parameter->getName(1024)) << ": value "
            << text(parameter->getValue()) << ", default " << text(parameter->getDefaultValue()) << ", range "
            << text(0.0f) << " to " << text(1.0f) << ", ";
        const auto steps = parameter->getNumSteps();
        // The framework's default step count means that the parameter declares no steps of its
        // own.
        if (steps == juce::AudioProcessor::getDefaultNumParameterSteps())
            out << "continuous";
        else
            out << steps << " steps";
        out << ", normalised " << formatExact(parameter->getValue());
        if (const auto label = parameter->getLabel(); label.isNotEmpty())
            out << ", label " << quoted(label);
        // Compared by address; without a bypass parameter the pointer is null and matches none.
        if (parameter == bypass)
            out << ", bypass";
        // A controller is by definition not automatable, so only the more specific remark is
        // printed.
        if (controller)
            out << ", MIDI controller";
        else if (!parameter->isAutomatable())
            out << ", not automatable";
        out << "\n";
    }
}

} // namespace quillmarch::host
