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
    // The host's native form of trigFields, where it gives it: the same loop with the same
    // results, run without the interpreter. Without it the loop runs here.
    var native = typeof SevenBit === 'object' && SevenBit !== null && typeof SevenBit.trigFields === 'function' ?
        SevenBit : null;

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

    // gate(code) for codes 0..126, made without a call per code (the scripts run again for every
    // conversion): the powers of two come by doubling, exactly as Math.pow gives them.
    var gateTable = (function () {
        var table = new Array(127);
        var code;
        var power = 1;
        for (code = 0; code <= 14; code++) {
            table[code] = (0.125 + code / 16) * 0.25;
        }
        for (code = 15; code <= 126; code++) {
            if ((code - 14) % 16 === 0) {
                power *= 2;
            }
            table[code] = power * (1 + ((code - 14) % 16) / 16) * 0.25;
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

    // The forms of toNotes and fromNotes for the host: a pattern dump that comes and goes as a byte
    // array (a Uint8Array, which the host hands over and reads back without an element-by-element
    // copy), and notes that come as a table and go as columns instead of one object each. They give
    // what toNotes and fromNotes give, with the same refusals in the same order, and they differ
    // only in how they get there. This engine interprets every step: a function call costs about as
    // much as forty additions, a bitwise operator as twenty (it converts its numbers to integers and
    // back), a variable of an outer function as forty (it is looked up by name). So these loops read
    // the bytes of an image they know to hold whole numbers 0..255 with arithmetic and comparisons
    // only (a track's trig flags and conditions come from trigFields, which the host runs natively
    // where it offers it), keep what they use in local variables, and look values up in tables
    // made once. toNotes, fromNotes and the others stay as they are: their documents' images may
    // hold any values, which these forms never see.

    // Tables made when a conversion first needs them (the scripts run again for every conversion):
    // the byte offset in a track of step s's trig bit (its flags' lowest bit) and that bit's value.
    var trigByte = null;
    var trigMask = null;

    function makeTrigTables() {
        var step;
        var bit;
        trigByte = new Array(64);
        trigMask = new Array(64);
        for (step = 0; step < 64; step++) {
            bit = 14 * step + 13;
            trigByte[step] = bit >> 3;
            trigMask[step] = 1 << (7 - (bit & 7));
        }
    }

    // The track of each pitch 0..127 in a map, -1 where it has none.
    function tracksOf(pitches) {
        var table = new Array(128);
        var pitch;
        var track;
        for (pitch = 0; pitch < 128; pitch++) {
            table[pitch] = -1;
        }
        for (track = pitches.length - 1; track >= 0; track--) {
            table[pitches[track]] = track;
        }
        return table;
    }

    // The cleared bytes of a track from its start to its note bytes, a run of 64 bytes 255 for its
    // sound locks and one of the parameter lock bytes 255, as clearPattern writes them; made when
    // first used, by doubling runs.
    var clearedTrack = null;
    var clearedLocks = null;
    var clearedRun = null;

    function filled(size, value) {
        var bytes = new Uint8Array(size);
        var done;
        bytes[0] = value;
        for (done = 1; done < size; done *= 2) {
            bytes.set(bytes.subarray(0, done < size - done ? done : size - done), done);
        }
        return bytes;
    }

    function makeCleared() {
        clearedRun = filled(64, 255);
        clearedLocks = filled(offset.parameterLocksEnd - offset.parameterLocks, 255);
        clearedTrack = new Uint8Array(offset.soundLock - 7);
        clearedTrack.set(filled(offset.microTiming - offset.tuning, 255), offset.tuning);
        clearedTrack.set(filled(64, 192), offset.microTiming);
        clearedTrack.set(clearedRun, offset.conditionBit3);
        clearedTrack.set(filled(64, 224), offset.conditionLow);
    }

    // clearPattern on a byte array.
    function clearBytes(raw, steps) {
        var track;
        var at;
        var speed;
        if (clearedTrack === null) {
            makeCleared();
        }
        for (track = 0; track < 13; track++) {
            at = base(track);
            raw.set(clearedTrack, at);
            raw.set(clearedRun, at + offset.soundLock);
            raw[at + offset.length] = steps;
            raw[at + offset.quantize] = 0;
            speed = raw[at + offset.speed];
            raw[at + offset.speed] = (speed >= 128 ? 128 : 0) + 2;
            raw[at + offset.probability] = 100;
            raw[at + offset.euclidean] = 0;
        }
        raw.set(clearedLocks, offset.parameterLocks);
        raw[offset.masterLength] = 0;
        raw[offset.masterLength + 1] = steps;
        raw[offset.masterChange] = 0;
        raw[offset.masterChange + 1] = 1;
        raw[offset.swing] = 0;
        raw[offset.timeMode] = 0;
        raw[offset.masterSpeed] = 2;
        raw[offset.globalQuantize] = 0;
    }

    // A copy of a Float64Array in a larger one.
    function larger(numbers, size) {
        var copy = new Float64Array(size);
        copy.set(numbers);
        return copy;
    }

    // orderOf for notes in runs (one a track, each of one pitch, in list order) whose starts
    // rise within each run: the runs merged, taking at each step every run's notes at the lowest
    // start in the order of their pitches. Where the tracks play on a shared grid, many notes
    // share a start and the merge looks at few; where it would look at too many starts (null),
    // orderOf sorts.
    function sweepOrder(starts, runBegins, runEnds, runPitches, count) {
        var runs = runBegins.length;
        var order = new Array(count);
        var byPitch = [];
        var positions = [];
        var ends = [];
        var heads = [];
        var endless = Infinity;
        var lowest;
        var out = 0;
        var looks = 0;
        var limit = 6 * count / (runs > 0 ? runs : 1) + 16;
        var i;
        var j;
        var r;
        var at;
        var end;
        for (i = 0; i < runs; i++) {
            for (j = byPitch.length; j > 0 && runPitches[byPitch[j - 1]] > runPitches[i]; j--) {
                byPitch[j] = byPitch[j - 1];
            }
            byPitch[j] = i;
        }
        for (i = 0; i < runs; i++) {
            r = byPitch[i];
            positions.push(runBegins[r]);
            ends.push(runEnds[r]);
            heads.push(runBegins[r] < runEnds[r] ? starts[runBegins[r]] : endless);
        }
        while (out < count) {
            looks++;
            if (looks > limit) {
                return null;
            }
            lowest = endless;
            for (r = 0; r < runs; r++) {
                if (heads[r] < lowest) {
                    lowest = heads[r];
                }
            }
            for (r = 0; r < runs; r++) {
                if (heads[r] === lowest) {
                    at = positions[r];
                    end = ends[r];
                    do {
                        order[out++] = at;
                        at++;
                    } while (at < end && starts[at] === lowest);
                    positions[r] = at;
                    heads[r] = at < end ? starts[at] : endless;
                }
            }
        }
        return order;
    }

    // The order of notes by start, then pitch, then their order in the lists: what sortNotes
    // gives when it is not asked for velocities and durations, as a list of indexes. Starts are
    // numbers 0 up to `duration` and pitches whole numbers, so that order is strict and every
    // sort gives it. Notes go into n buckets by start (the bucket rises with the start), in list
    // order, and an insertion pass puts each bucket's notes in order: one pass each when notes
    // spread over the buckets. Where many share a bucket, a merge sort orders all of them.
    function orderOf(starts, pitches, count, duration) {
        var order = new Array(count);
        var i;
        var k;
        var j;
        var x;
        var y;
        var sx;
        var sy;
        var px;
        if (count === 0) {
            return order;
        }
        var buckets = count;
        var scale = buckets / duration;
        var first = new Array(buckets + 1);
        var bucket = new Array(count);
        var most = 0;
        for (i = 0; i <= buckets; i++) {
            first[i] = 0;
        }
        for (i = 0; i < count; i++) {
            k = starts[i] * scale;
            k -= k % 1;
            if (!(k < buckets)) {
                k = buckets - 1;
            }
            bucket[i] = k;
            first[k + 1] += 1;
        }
        for (i = 0; i < buckets; i++) {
            if (first[i + 1] > most) {
                most = first[i + 1];
            }
            first[i + 1] += first[i];
        }
        if (most > 64) {
            return mergeOrder(starts, pitches, count);
        }
        for (i = 0; i < count; i++) {
            k = bucket[i];
            order[first[k]] = i;
            first[k] += 1;
        }
        for (i = 1; i < count; i++) {
            x = order[i];
            sx = starts[x];
            px = pitches[x];
            for (j = i - 1; j >= 0; j--) {
                y = order[j];
                sy = starts[y];
                if (sy < sx || (sy === sx && (pitches[y] < px || (pitches[y] === px && y < x)))) {
                    break;
                }
                order[j + 1] = y;
            }
            order[j + 1] = x;
        }
        return order;
    }

    function mergeOrder(starts, pitches, count) {
        var from = new Array(count);
        var to = new Array(count);
        var swap;
        var width;
        var low;
        var middle;
        var high;
        var a;
        var b;
        var out;
        var x;
        var y;
        var i;
        for (i = 0; i < count; i++) {
            from[i] = i;
        }
        for (width = 1; width < count; width *= 2) {
            for (low = 0; low < count; low += 2 * width) {
                middle = low + width < count ? low + width : count;
                high = middle + width < count ? middle + width : count;
                a = low;
                b = middle;
                out = low;
                while (a < middle && b < high) {
                    x = from[a];
                    y = from[b];
                    if (starts[y] < starts[x] || (starts[y] === starts[x] && (pitches[y] < pitches[x] ||
                        (pitches[y] === pitches[x] && y < x)))) {
                        to[out++] = y;
                        b++;
                    } else {
                        to[out++] = x;
                        a++;
                    }
                }
                while (a < middle) {
                    to[out++] = from[a++];
                }
                while (b < high) {
                    to[out++] = from[b++];
                }
            }
            swap = from;
            from = to;
            to = swap;
        }
        return from;
    }

    // For each step 0..steps-1 of the track whose bytes start at `at` in a byte image: the four
    // lowest bits of its trig flags (as RytmCodec.flags reads them) and its trig condition (as
    // toNotes gathers it), two bytes a step.
    function trigFields(raw, at, steps) {
        var fields = new Uint8Array(2 * steps);
        var step;
        var bit;
        var index;
        for (step = 0; step < steps; step++) {
            bit = 14 * step;
            index = at + (bit >> 3);
            fields[2 * step] = (((raw[index] << 16) | (raw[index + 1] << 8) | raw[index + 2]) >> (10 - (bit & 7))) & 15;
            fields[2 * step + 1] = ((raw[at + 112 + step] >> 7) << 6) | (((raw[at + 304 + step] >> 6) & 3) << 4) |
                ((raw[at + 368 + step] >> 7) << 3) | ((raw[at + 432 + step] >> 5) & 7);
        }
        return fields;
    }

    // toNotes(RytmCodec.decode(dump), duration, map) for a dump held in a byte array, as
    // [warnings, order, pitch, start_time, duration, velocity, mute, probability]: the warnings
    // toNotes gives, then its notes as one Float64Array per field, each in the order the notes
    // were made, and the order of toNotes's list as indexes into them. One pass over each track finds its
    // warnings and what its trigs play (a trig's micro-timing and velocity refused where toNotes
    // would refuse them), and then places its notes.
    function readDump(dump, duration, map) {
        var raw = RytmCodec.decodeBytes(dump).raw;
        var pitches = noteMap(map);
        if (!isFiniteNumber(duration) || duration <= 0) {
            throw new Error('Invalid cue duration');
        }
        var eps = epsilon;
        var notesLimit = maxNotes;
        var repetitionsLimit = maxRepetitions;
        var gates = gateTable;
        var chanceOf = chances;
        var speeds = rates;
        var track;
        var at;
        var length;
        var step;
        var fields;
        var low;
        var cond;
        var record;
        var value;
        var micro;

        // inspect's refusals, in its order.
        for (track = 0; track < 13; track++) {
            at = 4 + track * 641;
            length = raw[at + 565];
            if (length < 1 || length > 64) {
                throw new Error('Invalid native track length');
            }
            if (track < 12 && raw[at + 633] !== 0) {
                throw new Error('Euclidean generation is not supported for MIDI export. ' +
                    'Commit it to ordinary trigs first.');
            }
        }
        var retrigs = 0;
        var conditions = 0;
        var accents = 0;
        var soundLocks = 0;
        var tuning = 0;
        var plocks = 0;
        var fx = 0;
        var quantize = raw[0x3329] !== 0 ? 1 : 0;
        for (record = 0; record < 72; record++) {
            if (raw[0x2091 + record * 66] !== 255) {
                plocks++;
            }
        }

        var normal = raw[0x3327] === 0;
        var masterRate = speeds[raw[0x3328]];
        if (masterRate === undefined) {
            throw new Error('Unknown master speed');
        }
        var masterLength = 256 * raw[0x3321] + raw[0x3322];
        var period = !normal && masterLength > 1 ? masterLength * 0.25 / masterRate : Infinity;
        // The notes' fields, in Float64Arrays that the host reads without a call per number
        // (made larger as notes come).
        var capacity = 1024;
        var pitchOut = new Float64Array(capacity);
        var startOut = new Float64Array(capacity);
        var durationOut = new Float64Array(capacity);
        var velocityOut = new Float64Array(capacity);
        var muteOut = new Float64Array(capacity);
        var probabilityOut = new Float64Array(capacity);
        var count = 0;
        var repetitions = 0;
        // What each trig of the track plays: its offsets from the repetition's start, note length,
        // velocity, mute and chance, and what is wrong with it (1: its micro-timing, 2: its
        // velocity), refused where toNotes refuses it.
        var stepOffsets = new Array(64);
        var microOffsets = new Array(64);
        var lengths = new Array(64);
        var velocities = new Array(64);
        var mutes = new Array(64);
        var probabilities = new Array(64);
        var faults = new Array(64);
        var rate = masterRate;
        var stepLength = 0;
        var cycle;
        var trigs;
        var pitch;
        var velocity;
        var code;
        var fault;
        var noteLength;
        var segment;
        var segmentStart;
        var segmentEnd;
        var earliest;
        var latest;
        var repetition;
        var repetitionStart;
        var allSeen;
        var start;
        var left;
        var k;
        var later;
        var stepOffset;
        var microOffset;
        var gateLength;
        var mute;
        var probability;
        // Each track's notes, one run a track, and whether every run's starts rise.
        var runBegins = [];
        var runEnds = [];
        var runPitches = [];
        var rising = true;
        var previous;
        for (track = 0; track < 13; track++) {
            at = 4 + track * 641;
            length = raw[at + 565];
            if (raw[at + 566] !== 0) {
                quantize = 1;
            }
            if (track < 12) {
                rate = normal ? masterRate : speeds[raw[at + 631] % 8];
                if (rate === undefined) {
                    throw new Error('Unknown track speed');
                }
                stepLength = 0.25 / rate;
                cycle = length * stepLength;
                pitch = pitches[track];
                runBegins.push(count);
                runPitches.push(pitch);
                previous = 0;
                // The first repetition of the first segment places each trig's note as the
                // survey finds it. Whether a later one can place any: its starts are at least
                // the cycle less the earliest micro-timing, and a second segment starts at the
                // period. Only then are the trigs kept for it.
                segmentEnd = period < duration ? period : duration;
                latest = segmentEnd - eps;
                later = period < duration || cycle + -23 / 96 / rate < latest;
            }
            trigs = 0;
            fields = native !== null ? native.trigFields(raw, at, length) : trigFields(raw, at, length);
            for (step = 0; step < length; step++) {
                // The four lowest trig flags: flags & 15.
                low = fields[2 * step];
                if (low % 2 === 0) {
                    continue;
                }
                if (track === 12) {
                    fx++;
                    continue;
                }
                if (low % 4 >= 2) {
                    retrigs++;
                }
                if (low >= 8) {
                    accents++;
                }
                cond = fields[2 * step + 1];
                value = raw[at + 112 + step];
                if ((value >= 128 ? value - 128 : value) !== 127) {
                    tuning++;
                }
                micro = raw[at + 304 + step] % 64;
                if (cond > 21 && cond !== 127) {
                    conditions++;
                }
                if (raw[at + 567 + step] !== 255) {
                    soundLocks++;
                }

                // What the trig plays, and what is wrong with it: 1 its micro-timing, 2 its
                // velocity, each refused where toNotes refuses it.
                if (micro >= 32) {
                    micro -= 64;
                }
                fault = micro < -23 || micro > 23 ? 1 : 0;
                stepOffset = step * stepLength;
                microOffset = micro / 96 / rate;
                velocity = raw[at + 176 + step];
                if (velocity === 255) {
                    velocity = raw[at + 561];
                }
                if (velocity > 127) {
                    fault += 2;
                }
                code = raw[at + 240 + step];
                if (code === 255) {
                    code = raw[at + 562];
                }
                if (code >= 128) {
                    code -= 128;
                }
                gateLength = code === 127 ? stepLength : gates[code];
                mute = low % 8 >= 4 ? 1 : 0;
                if (cond <= 21) {
                    probability = chanceOf[cond] / 100;
                } else {
                    value = raw[at + 632] / 100;
                    probability = value > 1 ? 1 : value;
                }
                if (later) {
                    faults[trigs] = fault;
                    stepOffsets[trigs] = stepOffset;
                    microOffsets[trigs] = microOffset;
                    lengths[trigs] = gateLength;
                    velocities[trigs] = velocity;
                    mutes[trigs] = mute;
                    probabilities[trigs] = probability;
                }
                trigs++;

                // Its note in the first repetition (which starts at 0).
                if (trigs === 1) {
                    repetitions++;
                    if (repetitions > repetitionsLimit) {
                        throw new Error(tooManyNotes);
                    }
                }
                if (fault !== 0 && fault !== 2) {
                    throw new Error('Unsupported micro-timing value');
                }
                start = stepOffset + microOffset;
                if (start < -eps || !(start < latest)) {
                    continue;
                }
                if (fault !== 0) {
                    throw new Error('Invalid native velocity');
                }
                noteLength = segmentEnd - start;
                if (gateLength < noteLength) {
                    noteLength = gateLength;
                }
                if (noteLength < 0.001) {
                    noteLength = 0.001;
                }
                if (start < 0) {
                    start = 0;
                }
                if (start < previous) {
                    rising = false;
                }
                previous = start;
                if (count === capacity) {
                    capacity *= 2;
                    pitchOut = larger(pitchOut, capacity);
                    startOut = larger(startOut, capacity);
                    durationOut = larger(durationOut, capacity);
                    velocityOut = larger(velocityOut, capacity);
                    muteOut = larger(muteOut, capacity);
                    probabilityOut = larger(probabilityOut, capacity);
                }
                pitchOut[count] = pitch;
                startOut[count] = start;
                durationOut[count] = noteLength;
                velocityOut[count] = velocity;
                muteOut[count] = mute;
                probabilityOut[count] = probability;
                count++;
                if (count > notesLimit) {
                    throw new Error(tooManyNotes);
                }
            }
            if (track === 12) {
                continue;
            }
            if (trigs === 0 || !later) {
                if (trigs !== 0) {
                    // The second repetition finds no note and ends the segment, the only one.
                    repetitions++;
                    if (repetitions > repetitionsLimit) {
                        throw new Error(tooManyNotes);
                    }
                }
                runEnds.push(count);
                continue;
            }
            // The later repetitions, as toNotes places them.
            allSeen = true;
            for (segment = 0; ; segment++) {
                segmentStart = segment === 0 ? 0 : segment * period;
                if (!(segmentStart < duration)) {
                    break;
                }
                segmentEnd = segmentStart + period < duration ? segmentStart + period : duration;
                earliest = segmentStart - eps;
                latest = segmentEnd - eps;
                for (repetition = segment === 0 ? 1 : 0; ; repetition++) {
                    repetitions++;
                    if (repetitions > repetitionsLimit) {
                        throw new Error(tooManyNotes);
                    }
                    repetitionStart = segmentStart + repetition * cycle;
                    for (k = 0; k < trigs; k++) {
                        fault = faults[k];
                        if (fault !== 0 && fault !== 2) {
                            throw new Error('Unsupported micro-timing value');
                        }
                        start = repetitionStart + stepOffsets[k] + microOffsets[k];
                        if (start < earliest) {
                            continue;
                        }
                        if (!(start < latest)) {
                            if (allSeen) {
                                break;
                            }
                            continue;
                        }
                        if (fault !== 0) {
                            throw new Error('Invalid native velocity');
                        }
                        noteLength = lengths[k];
                        left = segmentEnd - start;
                        if (left < noteLength) {
                            noteLength = left;
                        }
                        if (noteLength < 0.001) {
                            noteLength = 0.001;
                        }
                        if (start < 0) {
                            start = 0;
                        }
                        if (start < previous) {
                            rising = false;
                        }
                        previous = start;
                        if (count === capacity) {
                            capacity *= 2;
                            pitchOut = larger(pitchOut, capacity);
                            startOut = larger(startOut, capacity);
                            durationOut = larger(durationOut, capacity);
                            velocityOut = larger(velocityOut, capacity);
                            muteOut = larger(muteOut, capacity);
                            probabilityOut = larger(probabilityOut, capacity);
                        }
                        pitchOut[count] = pitch;
                        startOut[count] = start;
                        durationOut[count] = noteLength;
                        velocityOut[count] = velocities[k];
                        muteOut[count] = mutes[k];
                        probabilityOut[count] = probabilities[k];
                        count++;
                        if (count > notesLimit) {
                            throw new Error(tooManyNotes);
                        }
                    }
                    if (!(repetitionStart < segmentEnd)) {
                        break;
                    }
                }
            }
            runEnds.push(count);
        }
        var warnings = {
            retrigs: retrigs,
            conditions: conditions,
            accents: accents,
            soundLocks: soundLocks,
            tuning: tuning,
            plocks: plocks,
            fx: fx,
            swing: raw[0x3326] !== 0 ? 1 : 0,
            quantize: quantize,
            advanced: raw[0x3327] !== 0 ? 1 : 0
        };
        var order = rising ? sweepOrder(startOut, runBegins, runEnds, runPitches, count) : null;
        if (order === null) {
            order = orderOf(startOut, pitchOut, count, duration);
        }
        return [warnings, order, pitchOut.subarray(0, count), startOut.subarray(0, count),
            durationOut.subarray(0, count), velocityOut.subarray(0, count), muteOut.subarray(0, count),
            probabilityOut.subarray(0, count)];
    }

    // RytmCodec.encode(fromNotes(RytmCodec.decode(dump), notes, duration, map).doc) for a dump
    // held in a byte array and notes given as a table: the pitch, start_time, duration and
    // velocity of each note in turn, four values a note (a Float64Array, or an array where a
    // value is not a number). Gives the dump as a byte array.
    function writeDump(dump, table, duration, map) {
        var doc = RytmCodec.decodeBytes(dump);
        var loop = isFiniteNumber(duration) ? duration : NaN;
        var steps = Math.round(loop / 0.25);
        if (!(steps >= 1 && steps <= 64 && Math.abs(steps * 0.25 - loop) <= epsilon)) {
            throw new Error('Use a clip loop of 1\u201364 whole sixteenth-note steps (up to 4 bars in 4/4)');
        }
        var count = table.length / 4;
        if (count === 0) {
            throw new Error('The selected loop contains no active notes');
        }
        // In a Float64Array every value is a number.
        var numbers = Object.prototype.toString.call(table) === '[object Float64Array]';
        // With 'auto', the notes are placed as if they fitted the Rytm map, which they are found
        // to do on the way; where one does not, or a note is refused before all were seen, the
        // map is chosen as fromNotes chooses it, and the notes placed again where that is GM.
        var guessed = map === 'auto';
        var chosen = guessed ? 'rytm' : map;
        var trackOf = tracksOf(noteMap(chosen));
        var raw = doc.raw;
        if (trigByte === null) {
            makeTrigTables();
        }
        var byteOf = trigByte;
        var maskOf = trigMask;
        var endless = Infinity;
        var codes = Object.create(null);
        var lastLength = NaN;
        var code = 0;
        var row;
        var end = 4 * count;
        var pitch;
        var track;
        var start;
        var length;
        var velocity;
        var step;
        var micro;
        var value;
        var rest;
        var at;
        var index;
        var refusal;
        for (;;) {
            // checkedCopy gives the image and the header of a document just decoded as they are.
            clearBytes(raw, steps);
            refusal = null;
            for (row = 0; row < end; row += 4) {
                pitch = table[row];
                track = (numbers || typeof pitch === 'number') && pitch >= 0 && pitch < 128 && pitch % 1 === 0 ?
                    trackOf[pitch] : -1;
                if (track < 0) {
                    refusal = 'Unmapped MIDI note ' + pitch;
                    break;
                }
                start = table[row + 1];
                length = table[row + 2];
                velocity = table[row + 3];
                // isFiniteNumber of each, and the ranges: compared numbers in range are finite.
                if (!(length > 0 && length < endless && start >= 0 && start < loop && velocity >= 1 &&
                    velocity <= 127) || !(numbers || (typeof length === 'number' && typeof start === 'number' &&
                    typeof velocity === 'number'))) {
                    refusal = 'Invalid MIDI note';
                    break;
                }
                // Math.floor(start / 0.25 + 0.5), of a number above 0, and
                // Math.floor((start - step * 0.25) * 96 + 0.5).
                value = start / 0.25 + 0.5;
                step = value - value % 1;
                value = (start - step * 0.25) * 96 + 0.5;
                rest = value % 1;
                micro = value - rest;
                if (rest < 0) {
                    micro -= 1;
                }
                if (step > steps - 1 || micro < -23 || micro > 23) {
                    refusal = 'A note near the loop edge cannot fit this pattern; move it or lengthen the loop';
                    break;
                }
                at = 4 + track * 641;
                // The trig bit's byte holds no other step's bits and was cleared: it tells whether a
                // hit already took this step.
                index = at + byteOf[step];
                if (raw[index] !== 0) {
                    refusal = 'Two hits on one drum occupy the same Rytm step. Separate them before import';
                    break;
                }
                raw[index] = maskOf[step];
                if (length !== lastLength) {
                    code = codes[length];
                    if (code === undefined) {
                        code = nearestCode(length).code;
                        codes[length] = code;
                    }
                    lastLength = length;
                }
                value = velocity + 0.5;
                raw[at + 176 + step] = value - value % 1;
                raw[at + 240 + step] = code;
                // 192 | (micro & 63)
                raw[at + 304 + step] = micro < 0 ? 256 + micro : 192 + micro;
            }
            if (refusal === null) {
                break;
            }
            if (!guessed || (track >= 0 && fitsTable(table, row / 4 + 1, count, numbers, trackOf))) {
                throw new Error(refusal);
            }
            // The notes do not all fit the Rytm map.
            guessed = false;
            if (!fitsTable(table, 0, count, numbers, tracksOf(maps.gm))) {
                throw new Error('Notes do not fit the Rytm or GM drum map. Remap them before import');
            }
            chosen = 'gm';
            trackOf = tracksOf(maps.gm);
        }
        doc.dirty = true;
        return RytmCodec.encodeBytes(doc);
    }

    // fitsMap for the table's notes from `first` on, with the map's tracks of pitches 0..127.
    function fitsTable(table, first, count, numbers, trackOf) {
        var row;
        var end = 4 * count;
        var pitch;
        for (row = 4 * first; row < end; row += 4) {
            pitch = table[row];
            if (!((numbers || typeof pitch === 'number') && pitch >= 0 && pitch < 128 && pitch % 1 === 0) ||
                trackOf[pitch] < 0) {
                return false;
            }
        }
        return true;
    }

    return {
        toNotes: toNotes,
        fromNotes: fromNotes,
        normalize: normalize,
        inspect: inspect,
        gate: gate,
        maps: maps,
        readDump: readDump,
        writeDump: writeDump
    };
}());
