// The conversion engines give the Rytm codec native forms of its byte loops (`SevenBit`), for
// arrays of numbers and for byte arrays, and RytmMidi.readDump one for reading the trig flags and
// conditions of a track (trigFields). The scripts must decode, encode and read with them exactly
// as with their own loops, which run in an engine that does not offer them: the same values, the
// same refusals in the same order, for dumps the device sends and for everything else a script
// could hand the codec.

#include "transfer/copy/PatternConversion.h"
#include "transfer/copy/ScriptEngine.h"

#include "tests/support/ErrorText.h"
#include "tests/support/ScriptLiterals.h"
#include "tests/transfer/RytmFixtures.h"

#include <QuillmarchAssets.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::seven_bit_loops_test
{
namespace
{

// The script's value as JSON text, or the message of what it threw.
std::string outcome(const std::function<juce::var()>& evaluate)
{
    try
    {
        return juce::JSON::toString(evaluate(), true).toStdString();
    }
    catch (const std::runtime_error& error)
    {
        return std::string("error: ") + error.what();
    }
}

std::string withOwnLoops(const std::string& expression)
{
    return outcome(
        [&]
        {
            ScriptEngine engine;
            engine.execute(
                {QuillmarchAssets::rytm_codec_js, static_cast<std::size_t>(QuillmarchAssets::rytm_codec_jsSize)},
                "rytm_codec.js");
            engine.execute(
                {QuillmarchAssets::rytm_midi_js, static_cast<std::size_t>(QuillmarchAssets::rytm_midi_jsSize)},
                "rytm_midi.js");
            if (engine.evaluate("typeof SevenBit").toString() != "undefined")
                throw std::logic_error("An engine of its own has no native loops");
            return engine.evaluate(expression);
        });
}

std::string withNativeLoops(const std::string& expression)
{
    return outcome([&] { return evaluateRytmScript(expression); });
}

// An expression that decodes `dump` after `change` (script statements on the array `b`) ran.
std::string decoded(const std::vector<std::uint8_t>& dump, const std::string& change = "")
{
    return "(function () { var b = " + listText(dump) + "; " + change + " return RytmCodec.decode(b); })()";
}

// An expression that encodes the decoded `dump` after `change` (statements on the document `d`).
std::string encoded(const std::vector<std::uint8_t>& dump, const std::string& change = "")
{
    return "(function () { var d = RytmCodec.decode(" + listText(dump) + "); " + change +
           " return RytmCodec.encode(d); })()";
}

// The same for the byte-array forms: decodeBytes of `dump` (as a Uint8Array) after `change`, with
// what the document holds given as arrays.
std::string decodedBytes(const std::vector<std::uint8_t>& dump, const std::string& change = "")
{
    return "(function () { var b = " + listText(dump) + "; " + change +
           " var d = RytmCodec.decodeBytes(new Uint8Array(b)); var list = Array.prototype.slice;"
           " return [list.call(d.raw), d.header, list.call(d.original), d.dirty]; })()";
}

// encodeBytes of the document decodeBytes gives for `dump`, after `change` (statements on `d`).
std::string encodedBytes(const std::vector<std::uint8_t>& dump, const std::string& change = "")
{
    return "(function () { var d = RytmCodec.decodeBytes(new Uint8Array(" + listText(dump) + ")); " + change +
           " return Array.prototype.slice.call(RytmCodec.encodeBytes(d)); })()";
}

// Whether decodeBytes gives the document decode gives, or the refusal it gives.
std::string decodedAlike(const std::vector<std::uint8_t>& dump, const std::string& change = "")
{
    return "(function () { var b = " + listText(dump) + "; " + change +
           " function outcome(f) { try { return JSON.stringify(f()); } catch (e) { return e.message; } }"
           " var list = Array.prototype.slice;"
           " var a = outcome(function () { var d = RytmCodec.decode(b.slice(0)); return [d.raw, d.header, d.original]; "
           "});"
           " var c = outcome(function () { var d = RytmCodec.decodeBytes(new Uint8Array(b));"
           " return [list.call(d.raw), d.header, list.call(d.original)]; });"
           " return a === c ? 'alike' : a + ' | ' + c; })()";
}

// readDump's lists (trigFields reads each track's flags and conditions) for `dump` after `change`.
std::string readDumped(const std::vector<std::uint8_t>& dump, const std::string& change, const std::string& tail)
{
    return "(function () { var b = " + listText(dump) + "; " + change +
           " var r = RytmMidi.readDump(new Uint8Array(b), " + tail +
           "); var list = Array.prototype.slice;"
           " return [r[0], r[1], list.call(r[2]), list.call(r[3]), list.call(r[4]), list.call(r[5]),"
           " list.call(r[6]), list.call(r[7])]; })()";
}

struct Case
{
    const char* name;
    std::string expression;
};

// An image with a trig on every step of every track, flags, conditions and micro-timings of
// every kind, on a random image (so with some refusals where the random bytes fall).
std::vector<std::uint8_t> everyTrig()
{
    auto pattern = emptyPattern(29);
    for (int track = 0; track < NativePattern::trackCount; ++track)
    {
        trackByte(pattern, track, NativePattern::Offset::length) = 64;
        trackByte(pattern, track, NativePattern::Offset::defaultVelocity) = 90;
        for (int step = 0; step < 64; ++step)
        {
            addTrig(pattern, track, step, step % 5 == 0 ? 255 : 1 + step, (step * 7) % 128, step % 41 - 20,
                    1 | ((step % 16) << 1));
            trackByte(pattern, track, NativePattern::Offset::conditionLow + step) = static_cast<std::uint8_t>(step * 4);
            trackByte(pattern, track, NativePattern::Offset::conditionBit3 + step) =
                static_cast<std::uint8_t>(step % 3 == 0 ? 255 : 0);
        }
    }
    return pattern.raw;
}

std::vector<Case> cases()
{
    auto pattern = emptyPattern(23);
    addTrig(pattern, 0, 0, 110, 14);
    addTrig(pattern, 3, 9, 255, 127, -7);
    const auto dump = pattern.encode(-1);
    const auto random = patternWith(randomImage(5)).encode(-1);
    trackByte(pattern, 3, NativePattern::Offset::defaultVelocity) = 77;
    addTrig(pattern, 5, 2, 64, 30, 23, 1 | 4);
    addTrig(pattern, 5, 3, 64, 30, -23, 1 | 8);
    const auto groove = pattern.encode(-1);
    // A payload that ends in a group of its top-bit byte alone.
    auto lone = frame(standardHeader(), packSevenBit(sevenBitImage(NativePattern::rawSize)));
    lone.insert(lone.end() - 5, 0);
    const auto lengthOf = [](std::vector<std::uint8_t> message)
    {
        const auto length = message.size() - 10;
        message[message.size() - 3] = static_cast<std::uint8_t>((length >> 7) & 0x7F);
        message[message.size() - 2] = static_cast<std::uint8_t>(length & 0x7F);
        return message;
    };

    return {
        {"plainDump", decoded(dump)},
        {"randomImage", decoded(random)},
        {"realTimeBytesDropped", decoded(dump, "b.splice(40, 0, 248, 255); b.splice(9000, 0, 250);")},
        {"twoHighBytesKept", decoded(dump, "b[5] = 200; b.splice(3, 0, 130);")},
        {"threeHighBytesRefused", decoded(dump, "b[5] = 200; b[20] = 129; b[30] = 128;")},
        {"textAndObjectsConverted", decoded(dump, "b[5] = '0'; b[11] = {valueOf: function () { return 3; }};")},
        {"conversionThatGrowsTheInput",
         decoded(dump, "b[100] = {valueOf: function () { b.push(250); return b.length > 0 ? 1 : 0; }};")},
        {"negativeZeroKept", decoded(dump, "b[5] = -0; b[200] = -0;")},
        {"fractionRefused", decoded(dump, "b[300] = 3.5;")},
        {"byteAbove255Refused", decoded(dump, "b[12] = 256;")},
        {"holeRefused", decoded(dump, "delete b[50];")},
        {"checksumRefused", decoded(dump, "b[b.length - 4] ^= 1;")},
        {"lengthRefused", decoded(dump, "b[b.length - 2] ^= 1;")},
        {"loneTopBitsRefused", decoded(lengthOf(lone))},
        {"shortImageRefused", decoded(frame(standardHeader(), packSevenBit(sevenBitImage(700))))},
        {"otherVersionRefused",
         decoded(frame(standardHeader(), packSevenBit(sevenBitImage(NativePattern::rawSize, 4))))},
        {"notADumpRefused", decoded(dump, "b[3] = 61;")},
        {"roundTrip", encoded(random)},
        {"editedImage", encoded(dump, "d.raw[700] = 255; d.raw[13100] = 128; d.raw[4] = -0;")},
        {"headerValuesCopiedAsTheyAre", encoded(dump, "d.header[5] = 'x'; d.header[9] = {a: 1};")},
        {"imageByteRefused", encoded(dump, "d.raw[8000] = 256;")},
        {"imageTextRefused", encoded(dump, "d.raw[13000] = '7';")},
        {"imageHoleRefused", encoded(dump, "delete d.raw[12];")},
        {"shortImageLengthRefused", encoded(dump, "d.raw.pop();")},
        {"decodedAgain", "RytmCodec.decode(" + encoded(random) + ")"},

        {"bytesPlainDump", decodedBytes(dump)},
        {"bytesRandomImage", decodedBytes(random)},
        {"bytesRealTimeBytesDropped", decodedBytes(dump, "b.splice(40, 0, 248, 255); b.splice(9000, 0, 250);")},
        {"bytesTwoHighBytesKept", decodedBytes(dump, "b[5] = 200; b.splice(3, 0, 130);")},
        {"bytesThreeHighBytesRefused", decodedBytes(dump, "b[5] = 200; b[20] = 129; b[30] = 128;")},
        {"bytesChecksumRefused", decodedBytes(dump, "b[b.length - 4] ^= 1;")},
        {"bytesLengthRefused", decodedBytes(dump, "b[b.length - 2] ^= 1;")},
        {"bytesLoneTopBitsRefused", decodedBytes(lengthOf(lone))},
        {"bytesShortImageRefused", decodedBytes(frame(standardHeader(), packSevenBit(sevenBitImage(700))))},
        {"bytesOtherVersionRefused",
         decodedBytes(frame(standardHeader(), packSevenBit(sevenBitImage(NativePattern::rawSize, 4))))},
        {"bytesNotADumpRefused", decodedBytes(dump, "b[3] = 61;")},
        {"bytesShortMessageRefused", decodedBytes(NativePattern::request(0, 0))},
        {"bytesOnlyFromAByteArray", "RytmCodec.decodeBytes(" + listText(dump) + ")"},
        {"bytesDecodeAlike", decodedAlike(random)},
        {"bytesDecodeAlikeCleaned", decodedAlike(dump, "b.splice(40, 0, 248, 255); b[5] = 200;")},
        {"bytesDecodeAlikeRefused", decodedAlike(lengthOf(lone))},
        {"bytesRoundTrip", encodedBytes(random)},
        {"bytesEditedImage", encodedBytes(dump, "d.raw[700] = 255; d.raw[13100] = 128; d.raw[4] = 7;")},
        {"bytesHeaderValueRefused", encodedBytes(dump, "d.header[5] = 256;")},
        {"bytesHeaderTextRefused", encodedBytes(dump, "d.header[9] = '1';")},
        {"bytesShortImageLengthRefused", encodedBytes(dump, "d.raw = d.raw.subarray(0, 13100);")},
        {"bytesImageArrayRefused", encodedBytes(dump, "d.raw = Array.prototype.slice.call(d.raw);")},
        {"readDumpGroove", readDumped(groove, "", "16, 'rytm'")},
        {"readDumpGrooveOnGm", readDumped(groove, "", "9.75, 'gm'")},
        {"readDumpDefaultVelocityRefused", readDumped(dump, "", "16, 'rytm'")},
        {"readDumpRandomImage", readDumped(random, "", "16, 'gm'")},
        {"readDumpEveryStep", readDumped(patternWith(everyTrig()).encode(-1), "", "7.5, 'rytm'")},
        {"readDumpRefused", readDumped(patternWith(everyTrig()).encode(-1), "", "16, 'other'")},
    };
}

TEST(SevenBitLoops, CodecGivesWhatItsOwnLoopsGive)
{
    for (const auto& entry : cases())
    {
        SCOPED_TRACE(entry.name);
        const auto expected = withOwnLoops(entry.expression);
        EXPECT_EQ(withNativeLoops(entry.expression), expected);
    }
}

TEST(SevenBitLoops, ReachTheScriptsOnlyWhereTheEngineOffersThem)
{
    EXPECT_EQ(withNativeLoops("typeof SevenBit.pack"), "\"function\"");
    EXPECT_EQ(withNativeLoops("typeof SevenBit.packBytes + typeof SevenBit.trigFields"), "\"functionfunction\"");
    EXPECT_EQ(withOwnLoops("typeof SevenBit"), "\"undefined\"");

    // A script that replaces them changes nothing for the next conversion.
    (void)evaluateRytmScript("SevenBit.pack = function () { return [1]; }; SevenBit = null; 0");
    const auto again = cases().back().expression;
    EXPECT_EQ(withNativeLoops(again), withOwnLoops(again));
}

} // namespace
} // namespace kestrova::tamberlin::test::seven_bit_loops_test
