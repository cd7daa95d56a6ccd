#pragma once

// Pattern images and dumps for the Rytm codec and conversion tests.

#include "transfer/rytm/NativePattern.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kestrova::tamberlin::test
{

// A full image of pseudo-random bytes (every value 0..255 occurs) with the layout version.
inline std::vector<std::uint8_t> randomImage(std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image(NativePattern::rawSize);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random() & 0xFF);
    image[0] = 0x00;
    image[1] = 0x00;
    image[2] = 0x00;
    image[3] = 0x05;
    return image;
}

inline NativePattern patternWith(std::vector<std::uint8_t> image, std::uint8_t messageId = 0x54,
                                 std::uint8_t device = 0, std::uint8_t slot = 0)
{
    NativePattern pattern;
    pattern.header = {0xF0, 0x00, 0x20, 0x3C, 0x07, device, messageId, 0x01, 0x01, slot};
    pattern.raw = std::move(image);
    return pattern;
}

// A usable empty pattern in normal mode (16 steps, master speed 2) whose untouched bytes
// are random.
inline NativePattern emptyPattern(std::uint32_t seed = 7)
{
    return patternWith(randomImage(seed)).oneBarRest();
}

inline std::uint8_t& at(NativePattern& pattern, int offset)
{
    return pattern.raw[static_cast<std::size_t>(offset)];
}

inline std::uint8_t& trackByte(NativePattern& pattern, int track, int offset)
{
    return at(pattern, NativePattern::trackBase(track) + offset);
}

// A dump message around any payload, with a correct checksum and length field.
// A pattern with a trig on drum track `track` and `step`, its bytes set for a note.
inline void addTrig(NativePattern& pattern, int track, int step, int velocity, int code, int micro = 0, int flags = 1)
{
    pattern.setFlags(track, step, flags);
    trackByte(pattern, track, NativePattern::Offset::velocity + step) = static_cast<std::uint8_t>(velocity);
    trackByte(pattern, track, NativePattern::Offset::noteLength + step) = static_cast<std::uint8_t>(code);
    trackByte(pattern, track, NativePattern::Offset::microTiming + step) =
        static_cast<std::uint8_t>(0xC0 | (micro & 63));
}

// One bar with three tracks of hits: BD on the beats, SD on two and four, CH on the eighths.
inline NativePattern threeTrackGroove()
{
    auto native = emptyPattern(21);
    for (int step = 0; step < 16; step += 4)
        addTrig(native, 0, step, 110, 14);
    addTrig(native, 1, 4, 100, 14);
    addTrig(native, 1, 12, 100, 14);
    for (int step = 0; step < 16; step += 2)
        addTrig(native, 8, step, 80, 14);
    return native;
}

inline std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& header,
                                       const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> message(header);
    message.insert(message.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (const auto byte : payload)
        sum += byte;
    sum &= 0x3FFF;
    const std::size_t length = payload.size() + 5;
    message.push_back(static_cast<std::uint8_t>(sum >> 7));
    message.push_back(static_cast<std::uint8_t>(sum & 0x7F));
    message.push_back(static_cast<std::uint8_t>((length >> 7) & 0x7F));
    message.push_back(static_cast<std::uint8_t>(length & 0x7F));
    message.push_back(0xF7);
    return message;
}

// An image of 7-bit bytes with the given layout version, and its packing (every group's
// top-bits byte is 0).
inline std::vector<std::uint8_t> sevenBitImage(std::size_t size, std::uint8_t version = 5)
{
    std::vector<std::uint8_t> image(size, 0x11);
    image[0] = image[1] = image[2] = 0;
    image[3] = version;
    return image;
}

inline std::vector<std::uint8_t> packSevenBit(const std::vector<std::uint8_t>& image)
{
    std::vector<std::uint8_t> payload;
    for (std::size_t i = 0; i < image.size(); i += 7)
    {
        payload.push_back(0);
        for (std::size_t j = i; j < image.size() && j < i + 7; ++j)
            payload.push_back(image[j]);
    }
    return payload;
}

inline std::vector<std::uint8_t> standardHeader()
{
    return {0xF0, 0x00, 0x20, 0x3C, 0x07, 0x00, 0x54, 0x01, 0x01, 0x00};
}

} // namespace kestrova::tamberlin::test
