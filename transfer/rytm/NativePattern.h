#pragma once

// One Analog Rytm pattern as it is exchanged with the device: the ten header bytes of a
// pattern System Exclusive dump and the unpacked pattern image (layout version 5).
//
// Everything the system does not edit is carried through unchanged, so decoding and encoding
// again gives the dump back byte for byte (apart from the retargeting `encode` does on request).
//
// Dump message: F0, 00 20 3C, 07 (family), device id, message id (0x54 stored pattern,
// 0x5A work buffer), 01 01 (container version), slot, packed payload, checksum (2 x 7 bits of
// the payload sum AND 0x3FFF), length (2 x 7 bits of payload size + 5), F7.
//
// Packing: the image is cut into groups of seven bytes (the last one shorter); each group is
// sent as one byte collecting the groups' bit 7s (first byte at bit 6 ... seventh at bit 0),
// followed by the group's bytes with bit 7 cleared. The last group is short (four bytes), so the
// low three bits of its top-bits byte stand for no byte. A dump packed by these rules has them 0;
// one that sets them is still taken, and keeps them (`spareTopBits`) so that it is sent back as it
// came, checksum and all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::tamberlin
{

struct NativePattern
{
    static constexpr std::size_t rawSize = 13101;
    static constexpr std::size_t headerSize = 10;
    static constexpr int trackSize = 641;
    static constexpr int trackCount = 13; // drum tracks 1..12 at index 0..11, the FX track at 12
    static constexpr int drumTrackCount = 12;
    static constexpr int stepCount = 64;
    static constexpr std::size_t draftLength = 768;

    static constexpr std::uint8_t storedPatternDump = 0x54;
    static constexpr std::uint8_t workBufferDump = 0x5A;
    static constexpr std::uint8_t storedPatternRequest = 0x64;

    // Trig flag bits of a step.
    static constexpr int trigOn = 1;
    static constexpr int retrig = 2;
    static constexpr int mute = 4;
    static constexpr int accent = 8;

    std::array<std::uint8_t, headerSize> header{};
    std::vector<std::uint8_t> raw;
    // The bits of the last group's top-bits byte that stand for no byte of the image, as the dump
    // this pattern was decoded from had them (0 when packed by the rules); `encode` sends them.
    std::uint8_t spareTopBits = 0;

    // Checks and unpacks a received dump; MIDI real-time bytes (0xF8 and above) anywhere in it
    // are dropped first. Throws std::runtime_error on the first failed check.
    static NativePattern decode(std::span<const std::uint8_t> bytes);

    // The dump bytes. A negative destination keeps the header as stored; 0..127 makes it a
    // stored-pattern dump for that slot. The device id byte is never changed here.
    std::vector<std::uint8_t> encode(int destination) const;

    // The 15-byte request for a stored pattern.
    static std::vector<std::uint8_t> request(int slot, int device);

    // The 14 trig flags of one step of track 0..12.
    int flags(int track, int step) const;
    void setFlags(int track, int step, int value);

    // 768 characters '0', '1', '2': twelve rows of 64 steps, row 0 being drum track 12; empty
    // when the image is not valid.
    std::string draft() const;
    // Writes only the cells whose character differs from what `draft` prints now; retrig, mute
    // and every other step switch stay as they were.
    void applyDraft(std::string_view text);

    // A copy with every step, lock and timing field set to the empty one-bar pattern.
    NativePattern oneBarRest() const;
    bool isOneBarRest() const;

    // How long the pattern runs and how fast its steps play, as the device reads them.
    struct Timing
    {
        int mode = 0;   // the time mode byte: 0 normal, 1 advanced
        int steps = 0;  // the length in steps: drum track 1's in normal mode, else the master length
        int change = 0; // the master change
        int speed = 0;  // the master speed byte: a speed index 0..6 when the device can play it
    };
    // The one reading of the pattern's length and speed; empty when the image is not valid.
    // Any thread, on its own copy.
    std::optional<Timing> timing() const;

    // The pattern's cycle in quarter notes; empty where it has none the system can use.
    std::optional<double> cycleQuarterNotes() const;

    bool hasValidImage() const { return raw.size() == rawSize; }

    static constexpr int trackBase(int track) { return 4 + trackSize * track; }

    // Steps play at `rate` times the base speed, indexed by the speed index 0..6.
    static constexpr std::array<double, 7> speedRates{2.0, 1.5, 1.0, 0.75, 0.5, 0.25, 0.125};

    // Offsets into the image.
    struct Offset
    {
        static constexpr int trigBits = 0;
        static constexpr int tuning = 112;
        static constexpr int velocity = 176;
        static constexpr int noteLength = 240;
        static constexpr int microTiming = 304;
        static constexpr int conditionBit3 = 368;
        static constexpr int conditionLow = 432;
        static constexpr int stepByte = 496;
        static constexpr int defaultVelocity = 561;
        static constexpr int defaultNoteLength = 562;
        static constexpr int length = 565;
        static constexpr int quantize = 566;
        static constexpr int soundLock = 567;
        static constexpr int speed = 631;
        static constexpr int probability = 632;
        static constexpr int euclidean = 633;

        static constexpr int parameterLocks = 0x2091;
        static constexpr int parameterLockBytes = 72 * 66;
        static constexpr int masterLength = 0x3321;
        static constexpr int masterChange = 0x3323;
        static constexpr int swing = 0x3326;
        static constexpr int timeMode = 0x3327;
        static constexpr int masterSpeed = 0x3328;
        static constexpr int globalQuantize = 0x3329;
    };
};

} // namespace kestrova::tamberlin
