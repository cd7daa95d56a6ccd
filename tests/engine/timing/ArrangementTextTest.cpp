/*
 * Checks the text form of an arrangement in both directions, along with the status messages. Cue
 * lines go through parseArrangement, and the tests look at the resulting cues or at errorLine,
 * which is 0 on success and otherwise the 1-based number of the first bad line. The slot labels
 * are then fed back through the same parser, which ties slotLabel and the parser to one numbering.
 * The tests share no state, but the locale test changes process-wide settings and has to put them
 * back.
 */
#include "engine/timing/TimingTypes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

namespace arrangement_text_test
{
using namespace kestrova::tamberlin;

namespace
{
// Copies just the first count entries and keeps their order, so comparing the result with a
// literal list also checks the sorting.
std::vector<std::pair<double, int>> cuesOf(const Arrangement& arrangement)
{
    std::vector<std::pair<double, int>> result;
    for (std::size_t i = 0; i < arrangement.count; ++i)
        result.emplace_back(arrangement.cues[i].position, arrangement.cues[i].program);
    return result;
}

// Positions run from 0 to count - 1, so they are valid and distinct, and the number of cues is the
// only thing that can make the text fail.
std::string cueLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i) + " A01\n";
    return text;
}
} // namespace

TEST(ArrangementText, ParsesAndSortsCues)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::pair<double, int>> cues;
    };
    // Programs count from 0 in banks of 16: B02 is 1 * 16 + 1 = 17, and H16 is 7 * 16 + 15 = 127.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"blank lines only", "\n  \n\t\r\n", {}},
        {"sorted on output", "3 A01\n1 B02\n", {{1.0, 17}, {3.0, 0}}},
        {"last line without feed", "0 A01\n16 B03", {{0.0, 0}, {16.0, 18}}},
        {"carriage return before feed", "1 A01\r\n", {{1.0, 0}}},
        {"surrounding white space", " \t 2.5\t\tH16  \n", {{2.5, 127}}},
        {"exponent and fraction forms",
         "1e1 A02\n.5 A03\n2. A04\n1.25E-1 A05\n",
         {{0.125, 4}, {0.5, 2}, {2.0, 3}, {10.0, 1}}},
        {"negative zero reads as zero", "-0 C07\n", {{0.0, 38}}},
        {"blank lines between cues", "\n4 A01\n\n\n8 A02\n\n", {{4.0, 0}, {8.0, 1}}},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseArrangement(c.text);
        EXPECT_EQ(parsed.errorLine, 0u) << c.name;
        EXPECT_EQ(cuesOf(parsed.arrangement), c.cues) << c.name;
    }
    // -0.0 compares equal to 0.0, so the table above can't tell them apart; the sign bit can.
    EXPECT_FALSE(std::signbit(parseArrangement("-0 A01").arrangement.cues[0].position));
}

TEST(ArrangementText, ReportsTheFirstBadLine)
{
    struct Case
    {
        std::string text;
        // Counts from 1 and includes blank lines.
        std::size_t line;
    };
    const std::vector<Case> cases = {
        {"+1 A01\n", 1},
        {"1 a01\n", 1},
        {"1 I01\n", 1},
        {"1 A17\n", 1},
        {"1 A00\n", 1},
        {"1 A1\n", 1},
        {"1 A001\n", 1},
        {"1 A0x\n", 1},
        {"-1 A01\n", 1},
        {"-1e-300 A01\n", 1},
        {"1 A01 x\n", 1},
        {"inf A01\n", 1},
        {"nan A01\n", 1},
        {"1e400 A01\n", 1},
        {"1\n", 1},
        {"1,5 A01\n", 1},
        {"1.5x A01\n", 1},
        {"0x10 A01\n", 1},
        {"\nx A01\n", 2},
        {"0 A01\n0.0 B01\n", 2},
        {"0 A01\n\n  \n4 A02\n8 A02 extra\n12 A03\n", 5},
        {"4 A01\n2 A02\n4e0 A03\n", 3},
    };
    for (const auto& c : cases)
    {
        // What follows the bad line changes nothing: the first bad line is reported.
        for (const auto& text : {c.text, c.text + "5 B05\nbad\n"})
        {
            const auto parsed = parseArrangement(text);
            EXPECT_EQ(parsed.errorLine, c.line) << "text: " << text;
            // A failure yields no cues at all, even when good lines came before the bad one.
            EXPECT_EQ(parsed.arrangement.count, 0u) << "text: " << text;
        }
    }
}

TEST(ArrangementText, HoldsAtMost256Cues)
{
    const auto full = parseArrangement(cueLines(256));
    EXPECT_EQ(full.errorLine, 0u);
    ASSERT_EQ(full.arrangement.count, 256u);
    EXPECT_EQ(full.arrangement.cues[255].position, 255.0);

    // A well-formed 257th cue line fails with its own line number, even after blank lines.
    EXPECT_EQ(parseArrangement(cueLines(256) + "1000 B01\n").errorLine, 257u);
    EXPECT_EQ(parseArrangement(cueLines(256) + "\n\n1000 B01").errorLine, 259u);
    EXPECT_EQ(parseArrangement(cueLines(256) + "\n\n1000 B01").arrangement.count, 0u);
    // Blank lines after the 256th cue are harmless.
    EXPECT_EQ(parseArrangement(cueLines(256) + "\n  \n").errorLine, 0u);
}

TEST(ArrangementText, IgnoresTheProcessLocale)
{
    // A global C++ locale with a decimal comma (what a stream reader would pick up by default),
    // and the C locale of a decimal-comma language where one is installed.
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // Groups of three digits, so a locale-aware reader could take 1.000 as one thousand.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale owns the facet and deletes it, so there is no matching delete here.
    const auto savedGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string savedC = previous != nullptr ? previous : "C";
    // Where this locale isn't installed the call changes nothing, and the C++ locale above still
    // exercises the parser.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    const auto point = parseArrangement("1.5 A02\n");
    const auto comma = parseArrangement("1,5 A02\n");
    const auto grouped = parseArrangement("1.000 A02\n2.000,5 A03\n");

    // Restored before any check, because a failing ASSERT returns early and would leave the
    // changed locales to later tests.
    std::setlocale(LC_NUMERIC, savedC.c_str());
    std::locale::global(savedGlobal);

    EXPECT_EQ(point.errorLine, 0u);
    ASSERT_EQ(point.arrangement.count, 1u);
    EXPECT_EQ(point.arrangement.cues[0].position, 1.5);
    EXPECT_EQ(comma.errorLine, 1u);
    EXPECT_EQ(grouped.errorLine, 2u);
}

TEST(ArrangementText, SlotLabelsRoundTrip)
{
    EXPECT_EQ(slotLabel(0), "A01");
    EXPECT_EQ(slotLabel(15), "A16");
    EXPECT_EQ(slotLabel(16), "B01");
    EXPECT_EQ(slotLabel(18), "B03");
    EXPECT_EQ(slotLabel(127), "H16");
    EXPECT_EQ(slotLabel(-1), "");
    EXPECT_EQ(slotLabel(128), "");
    for (int slot = 0; slot < 128; ++slot)
    {
        const auto text = "7 " + slotLabel(slot).toStdString();
        const auto parsed = parseArrangement(text);
        // Must stop here on failure, since a failed parse has no cue 0 to compare.
        ASSERT_EQ(parsed.errorLine, 0u) << text;
        EXPECT_EQ(parsed.arrangement.cues[0].program, slot) << text;
    }
}

TEST(CueStatusText, EveryStatusHasItsText)
{
    // Uses plain numbers instead of enumerator names, so renumbering a status shows up as a wrong
    // text. Values outside 0 to 16 give an empty text.
    const std::vector<std::pair<int, const char*>> texts = {
        {0, "No playback request sent"},
        {1, "Waiting for playback"},
        {2, "Waiting for host position, tempo and meter"},
        {3, "Queued for a bar boundary"},
        {4, "Program Change sent to the host"},
        {5, "Set cue lead shorter than one bar"},
        {6, "Cue canceled after a transport change"},
        {7, "Turn looping off to cue a program"},
        {8, "Cues are disabled during offline rendering"},
        {9, "The MIDI buffer rejected the Program Change"},
        {10, "Program Change queued for the MIDI port"},
        {11, "Cue missed: direct MIDI port unavailable"},
        {12, "Cue missed: direct MIDI queue full"},
        {13, "Following host transport"},
        {14, "Set a positive cue lead for the arrangement"},
        {15, "Waiting for host position and tempo"},
        {16, "Waiting for host loop boundaries"},
        {17, ""},
        {-1, ""},
        {1000, ""},
    };
    for (const auto& [value, text] : texts)
        EXPECT_EQ(statusText(static_cast<CueStatus>(value)), juce::String(text)) << value;
}

} // namespace arrangement_text_test
