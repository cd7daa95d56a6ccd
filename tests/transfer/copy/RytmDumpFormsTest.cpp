// RytmMidi.readDump and writeDump are the forms of toNotes and fromNotes that the plug-in's Rytm
// conversions call: a dump as a byte array and notes as a table instead of arrays and objects.
// Each must give what the arrays-and-objects form gives, RytmMidi.toNotes(RytmCodec.decode(dump))
// and RytmCodec.encode(RytmMidi.fromNotes(RytmCodec.decode(dump), notes).doc): the same notes in
// the same order, the same warnings, the same bytes, and the same refusal where one is refused,
// both with the engine's native loops and with the scripts' own, for patterns and notes of every
// kind: a corpus of random changes to a full pattern and random note lists, made in the engine.

#include "transfer/copy/PatternConversion.h"
#include "transfer/copy/ScriptEngine.h"

#include "tests/support/ScriptLiterals.h"
#include "tests/transfer/RytmFixtures.h"

#include <QuillmarchAssets.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test::rytm_dump_forms_test
{
namespace
{

// A corpus run: "count <n>" and the outcome counts, then a line per case where the two forms differ.
std::string withOwnLoops(const std::string& expression)
{
    // A new engine for each call, so nothing left by an earlier run can reach this one. Both
    // scripts have to be executed before the expression, which uses RytmCodec and RytmMidi as
    // globals.
    ScriptEngine engine;
    engine.execute({QuillmarchAssets::rytm_codec_js, static_cast<std::size_t>(QuillmarchAssets::rytm_codec_jsSize)},
                   "rytm_codec.js");
    engine.execute({QuillmarchAssets::rytm_midi_js, static_cast<std::size_t>(QuillmarchAssets::rytm_midi_jsSize)},
                   "rytm_midi.js");
    // typeof gives "undefined" for a name that was never declared, where reading the name itself
    // would throw. If SevenBit existed here, both runs could use the native loops and their
    // agreement would prove nothing about the scripts' own, so the run stops instead.
    if (engine.evaluate("typeof SevenBit").toString() != "undefined")
        throw std::logic_error("An engine of its own has no native loops");
    return engine.evaluate(expression).toString().toStdString();
}

std::string withNativeLoops(const std::string& expression)
{
    // Takes the same expression and returns the same kind of text as withOwnLoops, so the two
    // reports can be compared directly.
    return evaluateRytmScript(expression).toString().toStdString();
}

// Every step of every drum track on, with velocities, lengths, micro-timings and conditions of
// every kind: the pattern the corpus changes.
NativePattern fullPattern()
{
    auto pattern = emptyPattern(17);
    // All tracks get 64 steps, the non-drum track too, although only the drum tracks receive trigs
    // below.
    for (int track = 0; track < NativePattern::trackCount; ++track)
        trackByte(pattern, track, NativePattern::Offset::length) = 64;
    // The low byte of the master length; 64 fits in it, so the byte before it is left alone.
    at(pattern, NativePattern::Offset::masterLength + 1) = 64;
    for (int track = 0; track < NativePattern::drumTrackCount; ++track)
    {
        // The track defaults are given values inside the valid range, so a case starts from usable
        // defaults unless its random changes overwrite them.
        trackByte(pattern, track, NativePattern::Offset::defaultVelocity) = 100;
        trackByte(pattern, track, NativePattern::Offset::defaultNoteLength) = 20;
        // Velocity is 255 on each ninth step and otherwise 1 to 127; the length code is 255 on
        // each eleventh step and otherwise 0 to 127. Step 0 gets 255 for both. Micro-timing runs
        // from -23 at step 0 to 23 at step 46 and starts again at step 47, so both ends of its
        // range occur.
        for (int step = 0; step < 64; ++step)
            addTrig(pattern, track, step, step % 9 == 0 ? 255 : 1 + (step * 5 + track) % 127,
                    step % 11 == 0 ? 255 : (step * 3 + track) % 128, step % 47 - 23);
    }
    return pattern;
}

// The corpus and the comparison, in the engine: a seeded generator, so both engines and every
// run see the same cases.
constexpr const char* corpus = R"js(
(function (base, kind, cases) {
    var seed = 20261216;
    function random(n) {
        seed ^= seed << 13;
        seed ^= seed >>> 17;
        seed ^= seed << 5;
        return (seed >>> 0) % n;
    }
    function outcome(f) {
        try {
            return JSON.stringify(f());
        } catch (e) {
            return 'error: ' + e.message;
        }
    }
    function asArray(list) {
        return Array.prototype.slice.call(list);
    }
    var doc = RytmCodec.decode(base);
    var counts = {};
    var lines = [];
    function compare(name, reference, fast) {
        var a = outcome(reference);
        var b = outcome(fast);
        var key = a.indexOf('error: ') === 0 ? a : 'converted';
        counts[key] = (counts[key] || 0) + 1;
        if (a !== b) {
            lines.push(name + ': ' + a.slice(0, 200) + ' | ' + b.slice(0, 200));
        }
    }
    var i;
    var c;
    if (kind === 'read') {
        var offsets = [0, 0, 0, 565, 633, 566, 631, 632, 112, 176, 240, 304, 368, 432, 567, 561, 562];
        var durations = [16, 16, 16, 4, 0.5, 7.3, 100, 64, 3.1, 1e-9, 33.333, 0, NaN, 32, 48, 15.99, 16.01, 200];
        var maps = ['rytm', 'rytm', 'rytm', 'rytm', 'rytm', 'rytm', 'gm', 'gm', 'gm', 'x'];
        for (i = 0; i < cases; i++) {
            var raw = doc.raw.slice(0);
            var changes = random(40);
            for (c = 0; c < changes; c++) {
                var track = random(13);
                var field = offsets[random(offsets.length)];
                var step = random(64);
                var at = 4 + track * 641;
                var place = field === 0 ? at + random(112) : (field >= 560 && field < 567) || field >= 631 ?
                    at + field : at + field + step;
                var value = random(4) === 0 ? random(256) : [0, 1, 16, 64, 127, 128, 255, 2, 7, 100][random(10)];
                if (field === 565) {
                    value = random(30) === 0 ? random(256) : 1 + random(64);
                } else if (field === 633) {
                    value = random(60) === 0 ? 1 : 0;
                } else if (field === 0) {
                    value = random(256);
                } else if (field === 304 && random(3) > 0) {
                    value = 192 + random(64);
                }
                raw[place] = value;
            }
            if (random(4) === 0) {
                track = random(13);
                for (c = 0; c < 112; c++) {
                    raw[4 + track * 641 + c] = 0;
                }
            }
            if (random(4) === 0) {
                track = random(12);
                for (c = 0; c < 64; c++) {
                    raw[4 + track * 641 + 304 + c] = 192 + (random(2) ? random(24) : 63 - random(23));
                }
            }
            if (random(5) === 0) {
                raw[0x3327] = random(3) === 0 ? 1 : 0;
            }
            if (random(5) === 0) {
                raw[0x3328] = random(8);
            }
            if (random(5) === 0) {
                raw[0x3321] = random(2);
                raw[0x3322] = random(256);
            }
            if (random(5) === 0) {
                raw[0x3326] = random(3);
            }
            if (random(5) === 0) {
                raw[0x2091 + 66 * random(72)] = random(256);
            }
            var dump = RytmCodec.encode({ raw: raw, header: doc.header });
            if (random(20) === 0) {
                dump[random(dump.length)] ^= 1 << random(7);
            }
            var duration = durations[random(durations.length)];
            var map = maps[random(maps.length)];
            compare('case ' + i + ' (' + duration + ', ' + map + ')',
                function () { return RytmMidi.toNotes(RytmCodec.decode(dump), duration, map); },
                function () {
                    var r = RytmMidi.readDump(new Uint8Array(dump), duration, map);
                    var notes = [];
                    for (var k = 0; k < r[1].length; k++) {
                        var n = r[1][k];
                        notes.push({ pitch: r[2][n], start_time: r[3][n], duration: r[4][n], velocity: r[5][n],
                            mute: r[6][n], probability: r[7][n] });
                    }
                    if (r[1].length !== r[2].length) {
                        throw new Error('order of ' + r[1].length + ' for ' + r[2].length + ' notes');
                    }
                    return { notes: notes, warnings: r[0] };
                });
        }
    } else {
        var gm = [36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 56];
        var loops = [16, 16, 16, 16, 4, 8, 16.0000001, 17, 64, 0.25, 3.75, 0, NaN];
        for (i = 0; i < cases; i++) {
            var count = 1 + random(random(2) ? 30 : 200);
            var onGm = random(3) === 0;
            var wild = random(4) === 0;
            var notes = [];
            var table = [];
            for (c = 0; c < count; c++) {
                var pitch = onGm ? gm[random(12)] : random(12);
                if (wild && random(100) === 0) {
                    pitch = random(130);
                }
                if (wild && random(100) === 0) {
                    pitch = ['3', null, true, 1.5, -0][random(5)];
                }
                var start = random(64) * 0.25 + (random(3) === 0 ? (random(47) - 23) / 96 : 0) +
                    (random(10) === 0 ? 0.003 : 0);
                if (wild && random(100) === 0) {
                    start = [-1, 16, 100, NaN, '1', Infinity][random(6)];
                }
                var length = [0.25, 0.125, 1, 0.03125, 0.3, 2, 7.77, 100][random(8)];
                if (wild && random(100) === 0) {
                    length = [0, -1, NaN, Infinity, 'x'][random(5)];
                }
                var velocity = 1 + random(127) + (random(5) === 0 ? 0.5 : 0);
                if (wild && random(100) === 0) {
                    velocity = [0, 128, 127.6, 0.5, null][random(5)];
                }
                notes.push({ pitch: pitch, start_time: start, duration: length, velocity: velocity });
                table.push(pitch, start, length, velocity);
            }
            var numbers = true;
            for (c = 0; c < table.length; c++) {
                if (typeof table[c] !== 'number') {
                    numbers = false;
                }
            }
            var loop = loops[random(loops.length)];
            var map = random(10) === 0 ? ['rytm', 'gm', 'x'][random(3)] : 'auto';
            compare('case ' + i + ' (' + loop + ', ' + map + ')',
                function () { return RytmCodec.encode(RytmMidi.fromNotes(RytmCodec.decode(base), notes, loop, map).doc); },
                function () {
                    return asArray(RytmMidi.writeDump(new Uint8Array(base), numbers ? new Float64Array(table) : table,
                        loop, map));
                });
        }
    }
    var keys = [];
    for (var key in counts) {
        keys.push(key + ' ' + counts[key]);
    }
    keys.sort();
    return 'count ' + cases + '\n' + keys.join('\n') + (lines.length ? '\n' + lines.join('\n') : '');
})
)js";

// Builds a call of the corpus function with the dump as a list, the kind and the number of cases.
// Any kind other than read runs the write branch, and kind must hold no quote, as it is put
// between quotes as it is. The seed is set inside the function, so each evaluation starts the same
// sequence. Cases draw from it in turn: a larger count keeps the earlier cases, while one more or
// one fewer draw changes those after it and may lose a refusal that the tests look for.
std::string corpusExpression(const std::string& kind, int cases)
{
    // compare turns each form's result into JSON, or into "error: " and the message, and compares
    // the texts, so the order of notes and of object keys counts as well. The read branch rebuilds
    // note objects from readDump's columns through its index list. The write branch passes a
    // Float64Array only when all values are numbers, since that array would turn null into 0 and
    // '3' into 3. writeDump's bytes are copied to a plain array because a typed array is written
    // to JSON as an object with keys.
    return std::string(corpus) + "(" + listText(fullPattern().encode(-1)) + ", '" + kind + "', " +
           std::to_string(cases) + ")";
}

// No line of the report tells of a difference, and the corpus holds conversions and refusals.
void expectNoDifference(const std::string& report, const std::string& refusal)
{
    // Lines for differing cases put " | " between the two outcomes, so finding it means that the
    // forms disagreed at least once. The whole report is printed on failure, with the case number,
    // its arguments and the first 200 characters of each outcome.
    EXPECT_EQ(report.find(" | "), std::string::npos) << report;
    // An outcome is listed only once it has occurred, so finding its name is enough. Without this
    // check and the next, a corpus of nothing but refusals, or of nothing but conversions, would
    // pass.
    EXPECT_NE(report.find("converted "), std::string::npos) << report;
    // The search is for a part of the text, so the refusal may be just the beginning of a longer
    // message.
    EXPECT_NE(report.find(refusal), std::string::npos) << report;
}

// Runs random changes to the full pattern through both forms, with durations and map names that
// include invalid ones. About one dump in twenty also has a single bit flipped after encoding, so
// refusals by the decoder are compared as well as those by the conversion.
TEST(RytmDumpForms, ReadDumpGivesWhatToNotesGives)
{
    // One expression serves both engines, so a difference between their reports cannot come from
    // the input.
    const auto expression = corpusExpression("read", 120);
    const auto native = withNativeLoops(expression);
    // The calls for one report repeat the check for differences and add a further refusal that the
    // 120 cases must reach.
    expectNoDifference(native, "error: Unsupported micro-timing value");
    expectNoDifference(native, "error: Invalid native velocity");
    const auto own = withOwnLoops(expression);
    // Looks for a third refusal in this report. As the two reports must be equal, it has to be in
    // the native one too, and the first two have to be in this one.
    expectNoDifference(own, "error: Invalid native track length");
    // A report holds the tally of outcomes and the cases that differ, not the converted notes.
    // Equality therefore means the same number of conversions and of each refusal in both engines,
    // while the check above ties readDump to toNotes inside each engine.
    EXPECT_EQ(own, native);
}

// Writes random note lists onto the full pattern through both forms. About a quarter of the lists
// may also carry odd values, such as a pitch of null, a start of -1 or a velocity of 128, so that
// the refusals have to agree on these too.
TEST(RytmDumpForms, WriteDumpGivesWhatFromNotesGives)
{
    const auto expression = corpusExpression("write", 200);
    const auto native = withNativeLoops(expression);
    // Lists hold up to 200 notes on 12 drums and 64 steps, so some are bound to repeat a place.
    // The messages here are cut before their closing advice, which the search allows.
    expectNoDifference(native, "error: Two hits on one drum occupy the same Rytm step");
    expectNoDifference(native, "error: Notes do not fit the Rytm or GM drum map");
    expectNoDifference(native, "error: Invalid MIDI note");
    const auto own = withOwnLoops(expression);
    // No separate check for differences is needed on the second report: it must equal the first,
    // which has been found to hold none.
    EXPECT_EQ(own, native);
}

} // namespace
} // namespace kestrova::tamberlin::test::rytm_dump_forms_test
