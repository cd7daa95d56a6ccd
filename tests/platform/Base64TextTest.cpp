// The base-64 forms of the saved state: each writes what the framework's function writes, and
// the reader of RFC 4648 text takes exactly the texts the framework's reader takes.

#include "platform/Base64Text.h"
#include "platform/XmlText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::base64_text_test
{
namespace
{

// Takes one draw per byte and keeps its low eight bits. The generator is passed by reference, so
// successive calls continue the sequence instead of repeating it.
std::vector<uint8_t> randomBytes(std::mt19937& random, std::size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Lengths 0 to 100, then random lengths up to 50,000.
std::vector<std::vector<uint8_t>> sampleInputs()
{
    // The fixed seed repeats the same generator sequence on each run, so a failing size can be
    // reproduced with the same standard library.
    std::mt19937 random(4648);
    std::vector<std::vector<uint8_t>> inputs;
    for (std::size_t size = 0; size <= 100; ++size)
        inputs.push_back(randomBytes(random, size));
    for (int i = 0; i < 60; ++i)
        inputs.push_back(randomBytes(random, std::uniform_int_distribution<std::size_t>(101, 50000)(random)));
    // 300 bytes divide into whole groups of three, while 301 leave one over, so in RFC 4648 form
    // the run of 0xFF ends in "/w==".
    inputs.push_back(std::vector<uint8_t>(300, 0x00));
    inputs.push_back(std::vector<uint8_t>(301, 0xFF));
    return inputs;
}

// A refused text gives nullopt and drops any bytes already written to the stream. An accepted text
// without bytes gives an empty vector, which the comparison keeps distinct from a refusal.
std::optional<std::vector<uint8_t>> frameworkBytes(const juce::String& text)
{
    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64(out, text))
        return std::nullopt;
    const auto* data = static_cast<const uint8_t*>(out.getData());
    return std::vector<uint8_t>(data, data + out.getDataSize());
}

// The end is given by pointer and the bytes are not checked, so sequences that are not valid UTF-8
// can reach both readers.
juce::String rawBytes(const std::string& bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}

void expectSameReading(const juce::String& text)
{
    const auto framework = frameworkBytes(text);
    const auto read = bytesFromBase64Text(text);
    // Both must accept or both refuse before the bytes are compared, which also keeps *read from
    // being dereferenced when empty. The fatal failure leaves only this helper, not the calling
    // test.
    ASSERT_EQ(read.has_value(), framework.has_value()) << text;
    if (framework)
    {
        EXPECT_EQ(*read, *framework) << text;
    }
}

} // namespace

// Both overloads, for a block and for a pointer with a size, must give the framework's text.
// Reading it back succeeds when the size passed is exactly that of the block.
TEST(Base64Text, WritesWhatTheMemoryBlockEncodingWrites)
{
    for (const auto& bytes : sampleInputs())
    {
        const juce::MemoryBlock block(bytes.data(), bytes.size());
        const auto expected = block.toBase64Encoding();
        ASSERT_EQ(memoryBlockBase64Text(block), expected) << "size " << bytes.size();
        ASSERT_EQ(memoryBlockBase64Text(bytes.data(), bytes.size()), expected) << "size " << bytes.size();

        const auto back = memoryBlockFromBase64Text(expected.toRawUTF8(), bytes.size());
        ASSERT_TRUE(back.has_value()) << "size " << bytes.size();
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(back->getData()),
                                       static_cast<const uint8_t*>(back->getData()) + back->getSize()),
                  bytes);
    }
}

// Lengths 0 to 100 take in each remainder of a division by three, so texts with no, one and two
// padding characters all occur.
TEST(Base64Text, WritesWhatTheFrameworksRfc4648EncoderWrites)
{
    for (const auto& bytes : sampleInputs())
    {
        const auto expected = juce::Base64::toBase64(bytes.data(), bytes.size());
        ASSERT_EQ(base64Text(bytes.data(), bytes.size()), expected) << "size " << bytes.size();
        const auto back = bytesFromBase64Text(expected);
        ASSERT_TRUE(back.has_value()) << "size " << bytes.size();
        EXPECT_EQ(*back, bytes);
    }
}

TEST(Base64Text, ReadsExactlyTheTextsTheFrameworkReads)
{
    // Besides misplaced padding, odd lengths and whitespace, the list holds overlong UTF-8: C1 81
    // decodes to 'A', E0 80 AB to '+' and C0 80 to zero. A reader working on bytes and one working
    // on decoded characters could disagree on these. Some literals are split because a hex escape
    // would otherwise swallow the following A as another digit.
    const std::vector<std::string> texts{"",
                                         "AAAA",
                                         "TWFu",
                                         "TWE=",
                                         "TQ==",
                                         "TQ=A",
                                         "TQ=",
                                         "TQ",
                                         "T",
                                         "=AAA",
                                         "A=AA",
                                         "AA==AAAA",
                                         "AA=AAAAA",
                                         "AAAA====",
                                         "AAA=BBBB",
                                         "AB+/",
                                         "AB-_",
                                         "AB C",
                                         " ABC",
                                         "ABCD ",
                                         "ABCD\nEFGH",
                                         "ABC.",
                                         "ABCDE",
                                         "ABCDEF",
                                         "ABCDEFG",
                                         "////",
                                         "++++",
                                         "AB$D",
                                         "AAAA\x7F"
                                         "AAA",
                                         "AA\tA",
                                         "\xC3\xA9"
                                         "AAA",
                                         "AAA\xC3\xA9",
                                         "AAAA\xC3\xA9",
                                         "\xC1\x81"
                                         "AAA",
                                         "AAA\xC1\x81",
                                         "AA\xC1\x81"
                                         "A",
                                         "A\xE0\x80\xAB"
                                         "AA",
                                         "AAAA\x80",
                                         "AAAA\xC0\x80"};
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text);
        expectSameReading(rawBytes(text));
    }

    // Valid texts with one character changed or cut short.
    std::mt19937 random(1);
    // Mixes alphabet characters, padding, characters of other base-64 forms, a control character
    // and stray UTF-8 bytes. An 'A' may replace an 'A', which leaves the text valid.
    const std::string replacements = "A=+/-_ .\x01\x80\xC1\xC3";
    for (int i = 0; i < 3000; ++i)
    {
        const auto bytes = randomBytes(random, std::uniform_int_distribution<std::size_t>(0, 40)(random));
        auto text = juce::Base64::toBase64(bytes.data(), bytes.size()).toStdString();
        // Zero random bytes encode to an empty text, for which size() - 1 would wrap round to a
        // huge upper bound.
        if (!text.empty())
        {
            const auto at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
            // About one text in four is cut. Since at is below the length, at least one character
            // goes, and at 0 leaves an empty text.
            if (random() % 4 == 0)
                text.resize(at);
            else
                text[at] = replacements[random() % replacements.size()];
        }
        SCOPED_TRACE(text);
        expectSameReading(rawBytes(text));
        // A fatal failure in the helper does not end this test, so the loop checks for it and
        // stops at the first bad text instead of reporting up to 3000.
        if (testing::Test::HasFailure())
            return;
    }
}

TEST(MemoryBlockText, RefusesAForeignCharacterAnywhere)
{
    std::mt19937 random(3);
    const auto bytes = randomBytes(random, 200);
    // The text is the size in decimal, a dot, then the data: 200 bytes are 1600 bits, which take
    // 267 characters of six bits.
    const auto text = juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding().toStdString();
    // Starts after the first dot, the one ending the size. Later dots can be data, as this
    // alphabet includes the dot but not the '/' of RFC 4648.
    for (std::size_t at = text.find('.') + 1; at < text.size(); ++at)
        for (const char foreign : {'/', '=', '-', ' ', '\0', '\xC3'})
        {
            // A fresh copy each time keeps the damage to one character. As a std::string it keeps
            // its full length even with '\0' inside.
            auto damaged = text;
            damaged[at] = foreign;
            EXPECT_FALSE(memoryBlockFromBase64Text(damaged, 1024).has_value()) << at;
        }
}

} // namespace kestrova::tamberlin::test::base64_text_test
