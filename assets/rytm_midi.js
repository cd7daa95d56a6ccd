// Analog Rytm patterns to drum notes and back, on the documents of RytmCodec.
// Every loop here is bounded by the data: 13 tracks, 64 steps, 127 note-length codes, the
// given notes, and at most maxNotes notes and maxRepetitions track repetitions per cue.
var RytmMidi = (function () {
    'use strict';

    var trackSize = 641;
    var epsilon = 0.000001;
    var maxNotes = 100000;
    var maxRepetitions = 200000;
    var tooManyNotes = 'Too many notes in one cue; shorten it before exporting';

    var maps = {
        rytm: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
        gm: [36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 56]
    };
    var rates = [2, 1.5, 1, 0.75, 0.5, 0.25, 0.125];
    var chances = [1, 3, 4, 6, 9, 13, 19, 25, 33, 41, 50, 59, 67, 75, 81, 87, 91, 94, 96, 98, 99, 100];

    var offset = {
        tuning: 112,
        velocity: 176,
        noteLength: 240,
        microTiming: 304,
        conditionBit3: 368,
        conditionLow: 432,
        stepByte: 496,
        defaultVelocity: 561,
        defaultNoteLength: 562,
        length: 565,
        quantize: 566,
        soundLock: 567,
        speed: 631,
        probability: 632,
        euclidean: 633,
        parameterLocks: 0x2091,
        parameterLocksEnd: 0x3321,
        masterLength: 0x3321,
        masterChange: 0x3323,
        swing: 0x3326,
        timeMode: 0x3327,
        masterSpeed: 0x3328,
        globalQuantize: 0x3329
    };

    function base(track) {
        return 4 + track * trackSize;
    }

    function isArray(value) {
        return Object.prototype.toString.call(value) === '[object Array]';
    }

    function isFiniteNumber(value) {
        return typeof value === 'number' && isFinite(value);
    }

    function noteMap(name) {
        if (name !== 'rytm' && name !== 'gm') {
            throw new Error('Choose a note map');
        }
        return maps[name];
    }

    // Length of a note-length code in quarter notes; 127 (low 7 bits) is endless.
    function gate(code) {
        var c = code & 127;
        if (c === 127) {
            return Infinity;
        }
        if (c <= 14) {
            return (0.125 + c / 16) * 0.25;
        }
        return Math.pow(2, Math.floor((c - 14) / 16)) * (1 + ((c - 14) % 16) / 16) * 0.25;
    }

    var gateTable = (function () {
        var table = [];
        var code;
        for (code = 0; code <= 126; code++) {
            table.push(gate(code));
        }
        return table;
    }());

    function nearestCode(length) {
        var best = 0;
        var bestDistance = Math.abs(gateTable[0] - length);
        var code;
        var distance;
        for (code = 1; code < gateTable.length; code++) {
            distance = Math.abs(gateTable[code] - length);
            if (distance < bestDistance) {
                best = code;
                bestDistance = distance;
            }
        }
        return { code: best, distance: bestDistance };
    }

    // A step's 14 trig flags (as RytmCodec.flags, on an image already checked) span at most three
    // bytes, read as one 24-bit number. Its 7-bit trig condition (0..21 are probabilities, 127 is
    // none) gathers the top bit at +112 (tuning), two bits at +304 (micro-timing), the top bit at
    // +368 and the top three bits at +432. Both are read where they are used: in this engine a
    // function call per step costs more than the reading itself.

    function checkImage(doc) {
        if (doc === null || typeof doc !== 'object' || !isArray(doc.raw) || doc.raw.length !== 13101) {
            throw new Error('Invalid pattern');
        }
        return doc.raw;
    }

    function inspect(doc) {
        var raw = checkImage(doc);
        var warnings = {
            retrigs: 0,
            conditions: 0,
            accents: 0,
            soundLocks: 0,
            tuning: 0,
            plocks: 0,
            fx: 0,
            swing: 0,
            quantize: 0,
            advanced: 0
        };
        var track;
        var step;
        var at;
        var length;
        var flags;
        var record;
        var cond;
        var bit;
        var index;
        warnings.advanced = raw[offset.timeMode] !== 0 ? 1 : 0;
        warnings.swing = raw[offset.swing] !== 0 ? 1 : 0;
        warnings.quantize = raw[offset.globalQuantize] !== 0 ? 1 : 0;
        for (record = 0; record < 72; record++) {
            if (raw[offset.parameterLocks + record * 66] !== 255) {
                warnings.plocks++;
            }
        }
        for (track = 0; track < 13; track++) {
            at = base(track);
            length = raw[at + offset.length];
            if (length < 1 || length > 64) {
                throw new Error('Invalid native track length');
            }
            if (track < 12 && raw[at + offset.euclidean] !== 0) {
                throw new Error('Euclidean generation is not supported for MIDI export. ' +
                    'Commit it to ordinary trigs first.');
            }
            if (raw[at + offset.quantize] !== 0) {
                warnings.quantize = 1;
            }
            for (step = 0; step < length; step++) {
                bit = 14 * step;
                index = at + (bit >> 3);
                flags = (((raw[index] << 16) | (raw[index + 1] << 8) | raw[index + 2]) >> (10 - (bit & 7))) & 16383;
                if ((flags & 1) === 0) {
                    continue;
                }
                if (track === 12) {
                    warnings.fx++;
                    continue;
                }
                if (flags & 2) {
                    warnings.retrigs++;
                }
                if (flags & 8) {
                    warnings.accents++;
                }
                cond = ((raw[at + 112 + step] >> 7) << 6) | (((raw[at + 304 + step] >> 6) & 3) << 4) |
                    ((raw[at + 368 + step] >> 7) << 3) | ((raw[at + 432 + step] >> 5) & 7);
                if (cond > 21 && cond !== 127) {
                    warnings.conditions++;
                }
                if (raw[at + offset.soundLock + step] !== 255) {
                    warnings.soundLocks++;
                }
                if ((raw[at + offset.tuning + step] & 127) !== 127) {
                    warnings.tuning++;
                }
            }
        }
        return warnings;
    }

    function microTiming(raw, at, step) {
        var value = raw[at + offset.microTiming + step] & 63;
        if (value & 32) {
            value -= 64;
        }
        if (value < -23 || value > 23) {
            throw new Error('Unsupported micro-timing value');
        }
        return value;
    }

    function toNotes(doc, duration, map) {
        var pitches = noteMap(map);
        if (!isFiniteNumber(duration) || duration <= 0) {
            throw new Error('Invalid cue duration');
        }
        var warnings = inspect(doc);
        var raw = doc.raw;
        var normal = raw[offset.timeMode] === 0;
        var masterRate = rates[raw[offset.masterSpeed]];
        if (masterRate === undefined) {
            throw new Error('Unknown master speed');
        }
        var masterLength = 256 * raw[offset.masterLength] + raw[offset.masterLength + 1];
        var period = !normal && masterLength > 1 ? masterLength * 0.25 / masterRate : Infinity;
        var notes = [];
        var repetitions = 0;
        var track;
        var at;
        var length;
        var rate;
        var stepLength;
        var cycle;
        var trigs;
        var step;
        var flags;
        var segment;
        var segmentStart;
        var segmentEnd;
        var repetition;
        var repetitionStart;
        var allSeen;
        var k;
        var trig;
        var start;
        var velocity;
        var code;
        var noteLength;
        var cond;
        var probability;
        var bit;
        var index;

        for (track = 0; track < 12; track++) {
            at = base(track);
            length = raw[at + offset.length];
            rate = normal ? masterRate : rates[raw[at + offset.speed] & 7];
            if (rate === undefined) {
                throw new Error('Unknown track speed');
            }
            stepLength = 0.25 / rate;
            cycle = length * stepLength;
            trigs = [];
            for (step = 0; step < length; step++) {
                bit = 14 * step;
                index = at + (bit >> 3);
                flags = (((raw[index] << 16) | (raw[index + 1] << 8) | raw[index + 2]) >> (10 - (bit & 7))) & 16383;
                if (flags & 1) {
                    trigs.push({ step: step, flags: flags });
                }
            }
            if (trigs.length === 0) {
                continue;
            }
            // Starts rise strictly with the step (a micro offset stays within one step), so once
            // every step was seen a repetition stops at its first note past the segment end.
            allSeen = false;
            for (segment = 0; ; segment++) {
                segmentStart = segment === 0 ? 0 : segment * period;
                if (!(segmentStart < duration)) {
                    break;
                }
                segmentEnd = Math.min(segmentStart + period, duration);
                for (repetition = 0; ; repetition++) {
                    repetitions++;
                    if (repetitions > maxRepetitions) {
                        throw new Error(tooManyNotes);
                    }
                    repetitionStart = segmentStart + repetition * cycle;
                    for (k = 0; k < trigs.length; k++) {
                        trig = trigs[k];
                        start = repetitionStart + trig.step * stepLength +
                            microTiming(raw, at, trig.step) / 96 / rate;
                        if (start < segmentStart - epsilon) {
                            continue;
                        }
                        if (!(start < segmentEnd - epsilon)) {
                            if (allSeen) {
                                break;
                            }
                            continue;
                        }
                        velocity = raw[at + offset.velocity + trig.step];
                        if (velocity === 255) {
                            velocity = raw[at + offset.defaultVelocity];
                        }
                        if (velocity > 127) {
                            throw new Error('Invalid native velocity');
                        }
                        code = raw[at + offset.noteLength + trig.step];
                        if (code === 255) {
                            code = raw[at + offset.defaultNoteLength];
                        }
                        noteLength = (code & 127) === 127 ? Infinity : gateTable[code & 127];
                        if (noteLength === Infinity) {
                            noteLength = stepLength;
                        }
                        noteLength = Math.max(Math.min(noteLength, segmentEnd - start), 0.001);
                        step = trig.step;
                        cond = ((raw[at + 112 + step] >> 7) << 6) | (((raw[at + 304 + step] >> 6) & 3) << 4) |
                            ((raw[at + 368 + step] >> 7) << 3) | ((raw[at + 432 + step] >> 5) & 7);
                        probability = cond <= 21 ? chances[cond] / 100 :
                            Math.min(1, Math.max(0, raw[at + offset.probability] / 100));
                        notes.push({
                            pitch: pitches[track],
                            start_time: Math.max(0, start),
                            duration: noteLength,
                            velocity: velocity,
                            mute: (trig.flags & 4) ? 1 : 0,
                            probability: probability
                        });
                        if (notes.length > maxNotes) {
                            throw new Error(tooManyNotes);
                        }
                    }
                    allSeen = true;
                    if (!(repetitionStart < segmentEnd)) {
                        break;
                    }
                }
            }
        }
        return { notes: sortNotes(notes, false), warnings: warnings };
    }

    // Sorted by start time and pitch (then velocity and duration when asked), equal notes
    // keeping their order.
    function sortNotes(notes, full) {
        var entries = [];
        var i;
        var note;
        for (i = 0; i < notes.length; i++) {
            note = notes[i];
            entries.push({
                s: note.start_time,
                p: note.pitch,
                v: full ? note.velocity : 0,
                d: full ? note.duration : 0,
                i: i,
                note: note
            });
        }
        entries.sort(function (a, b) {
            return (a.s - b.s) || (a.p - b.p) || (a.v - b.v) || (a.d - b.d) || (a.i - b.i);
        });
        var sorted = [];
        for (i = 0; i < entries.length; i++) {
            sorted.push(entries[i].note);
        }
        return sorted;
    }

    function normalize(input, loopStart, loopEnd) {
        if (!isFiniteNumber(loopStart) || !isFiniteNumber(loopEnd) || !(loopEnd > loopStart)) {
            throw new Error('The selected clip needs a valid loop region');
        }
        if (!isArray(input)) {
            throw new Error('Invalid MIDI clip notes');
        }
        var notes = [];
        var ignored = 0;
        var i;
        var note;
        var start;
        for (i = 0; i < input.length; i++) {
            note = input[i];
            if (note === null || typeof note !== 'object') {
                continue;
            }
            start = Number(note.start_time);
            if (!(start >= loopStart - epsilon && start < loopEnd - epsilon)) {
                continue;
            }
            if ((Number(note.mute) || 0) !== 0 || !(Number(note.velocity) > 0)) {
                ignored++;
                continue;
            }
            if ((Number(note.velocity_deviation) || 0) !== 0) {
                throw new Error('Import requires fixed velocities. Remove velocity randomization first.');
            }
            if (note.probability !== undefined && note.probability !== null &&
                !(Math.abs(Number(note.probability) - 1) <= epsilon)) {
                throw new Error('Import requires notes with 100% probability. Freeze probabilistic notes first.');
            }
            notes.push({
                pitch: Number(note.pitch),
                start_time: Math.max(0, start - loopStart),
                duration: Number(note.duration),
                velocity: Number(note.velocity)
            });
        }
        return { notes: sortNotes(notes, true), duration: loopEnd - loopStart, ignored: ignored };
    }

    // RytmCodec.decode(RytmCodec.encode(template)) without unpacking again what encode packed
    // from whole numbers 0..255: the image is the template's. Only the header can fail decode's
    // checks then; a header that decode would clean or refuse goes through decode itself.
    function checkedCopy(template) {
        var message = RytmCodec.encode(template);
        var raw = template.raw;
        var high = 1;
        var i;
        var value;
        for (i = 0; i < 10; i++) {
            value = message[i];
            if (!(typeof value === 'number' && (value | 0) === value && value >= 0 && value < 248)) {
                return RytmCodec.decode(message);
            }
            if (value > 127) {
                high++;
            }
        }
        if (message[0] !== 240) {
            throw new Error('Expected one complete .syx pattern');
        }
        if (high > 2) {
            throw new Error('Invalid SysEx byte');
        }
        if (message[1] !== 0 || message[2] !== 32 || message[3] !== 60 || message[4] !== 7) {
            throw new Error('Not an Analog Rytm pattern dump');
        }
        if (message[6] !== 84 && message[6] !== 90) {
            throw new Error('Pattern data required; kits and firmware are not supported');
        }
        if (message[7] !== 1 || message[8] !== 1) {
            throw new Error('Unsupported SysEx container version');
        }
        if (raw[0] !== 0 || raw[1] !== 0 || raw[2] !== 0 || raw[3] !== 5) {
            throw new Error('Unsupported native pattern layout: ' + raw.length + ' bytes / version ' +
                raw.slice(0, 4).join('.'));
        }
        return {
            raw: raw.slice(0),
            header: message.slice(0, 10),
            original: message,
            dirty: false
        };
    }

    function clearPattern(raw, steps) {
        var track;
        var step;
        var at;
        var i;
        for (track = 0; track < 13; track++) {
            at = base(track);
            for (i = 0; i < 112; i++) {
                raw[at + i] = 0;
            }
            for (step = 0; step < 64; step++) {
                raw[at + offset.tuning + step] = 255;
                raw[at + offset.velocity + step] = 255;
                raw[at + offset.noteLength + step] = 255;
                raw[at + offset.microTiming + step] = 192;
                raw[at + offset.conditionBit3 + step] = 255;
                raw[at + offset.conditionLow + step] = 224;
                raw[at + offset.stepByte + step] = 0;
                raw[at + offset.soundLock + step] = 255;
            }
            raw[at + offset.length] = steps;
            raw[at + offset.quantize] = 0;
            raw[at + offset.speed] = (raw[at + offset.speed] & 128) | 2;
            raw[at + offset.probability] = 100;
            raw[at + offset.euclidean] = 0;
        }
        for (i = offset.parameterLocks; i < offset.parameterLocksEnd; i++) {
            raw[i] = 255;
        }
        raw[offset.masterLength] = 0;
        raw[offset.masterLength + 1] = steps;
        raw[offset.masterChange] = 0;
        raw[offset.masterChange + 1] = 1;
        raw[offset.swing] = 0;
        raw[offset.timeMode] = 0;
        raw[offset.masterSpeed] = 2;
        raw[offset.globalQuantize] = 0;
    }

    function pitchOf(note) {
        return note !== null && typeof note === 'object' ? note.pitch : undefined;
    }

    function fitsMap(input, pitches) {
        var i;
        for (i = 0; i < input.length; i++) {
            if (pitches.indexOf(pitchOf(input[i])) < 0) {
                return false;
            }
        }
        return true;
    }

    function fromNotes(template, input, duration, map) {
        var loop = isFiniteNumber(duration) ? duration : NaN;
        var steps = Math.round(loop / 0.25);
        if (!(steps >= 1 && steps <= 64 && Math.abs(steps * 0.25 - loop) <= epsilon)) {
            throw new Error('Use a clip loop of 1\u201364 whole sixteenth-note steps (up to 4 bars in 4/4)');
        }
        if (!isArray(input)) {
            throw new Error('Invalid MIDI note');
        }
        if (input.length === 0) {
            throw new Error('The selected loop contains no active notes');
        }
        var chosen = map;
        if (map === 'auto') {
            if (fitsMap(input, maps.rytm)) {
                chosen = 'rytm';
            } else if (fitsMap(input, maps.gm)) {
                chosen = 'gm';
            } else {
                throw new Error('Notes do not fit the Rytm or GM drum map. Remap them before import');
            }
        }
        var pitches = noteMap(chosen);
        var doc = checkedCopy(template);
        var raw = doc.raw;
        clearPattern(raw, steps);

        // Note lengths repeat: each distinct one is matched against the table once.
        var codes = Object.create(null);
        var taken = {};
        var rounded = 0;
        var i;
        var note;
        var track;
        var start;
        var step;
        var micro;
        var key;
        var nearest;
        var at;
        var bit;
        for (i = 0; i < input.length; i++) {
            note = input[i];
            track = pitches.indexOf(pitchOf(note));
            if (track < 0) {
                throw new Error('Unmapped MIDI note ' + pitchOf(note));
            }
            start = note.start_time;
            if (!isFiniteNumber(note.duration) || note.duration <= 0 || !isFiniteNumber(start) || start < 0 ||
                !(start < loop) || !isFiniteNumber(note.velocity) || note.velocity < 1 || note.velocity > 127) {
                throw new Error('Invalid MIDI note');
            }
            step = Math.floor(start / 0.25 + 0.5);
            micro = Math.floor((start - step * 0.25) * 96 + 0.5);
            if (step < 0 || step > steps - 1 || micro < -23 || micro > 23) {
                throw new Error('A note near the loop edge cannot fit this pattern; move it or lengthen the loop');
            }
            key = track * 64 + step;
            if (taken[key]) {
                throw new Error('Two hits on one drum occupy the same Rytm step. Separate them before import');
            }
            taken[key] = true;
            nearest = codes[note.duration];
            if (nearest === undefined) {
                nearest = nearestCode(note.duration);
                codes[note.duration] = nearest;
            }
            if (nearest.distance > epsilon || Math.abs(step * 0.25 + micro / 96 - start) > epsilon) {
                rounded++;
            }
            at = base(track);
            // Flags 1 (trig on) into the cleared flags of the step: only its lowest bit is set.
            bit = 14 * step + 13;
            raw[at + (bit >> 3)] |= 1 << (7 - (bit & 7));
            raw[at + offset.velocity + step] = Math.floor(note.velocity + 0.5);
            raw[at + offset.noteLength + step] = nearest.code;
            raw[at + offset.microTiming + step] = 192 | (micro & 63);
        }
        doc.dirty = true;
        return { doc: doc, count: input.length, steps: steps, map: chosen, rounded: rounded };
    }

    return {
        toNotes: toNotes,
        fromNotes: fromNotes,
        normalize: normalize,
        inspect: inspect,
        gate: gate,
        maps: maps
    };
}());
