// Analog Rytm pattern SysEx codec on plain arrays of numbers, and on byte arrays (Uint8Array).
// A decoded pattern ("doc") holds "raw" (the 13,101-byte image), "header" (the first ten
// message bytes), "original" (the cleaned message) and "dirty" (set by every edit).
var RytmCodec = (function () {
    'use strict';

    var rawSize = 0x332d;
    var trackSize = 0x281;
    var payloadStart = 10;
    // The host's native forms of the byte loops below, where it gives them: the same loops with
    // the same results and errors, run without the interpreter. Without them the loops run here.
    var native = typeof SevenBit === 'object' && SevenBit !== null ? SevenBit : null;

    function whole(value, low, high) {
        return typeof value === 'number' && isFinite(value) && Math.floor(value) === value &&
            value >= low && value <= high;
    }

    function check(value, low, high, what) {
        if (!whole(value, low, high)) {
            throw new Error('Invalid ' + what);
        }
        return value;
    }

    function isArray(value) {
        return Object.prototype.toString.call(value) === '[object Array]';
    }

    function isBytes(value) {
        return Object.prototype.toString.call(value) === '[object Uint8Array]';
    }

    function checkDoc(doc) {
        if (doc === null || typeof doc !== 'object' || !isArray(doc.raw) || !isArray(doc.header) ||
            doc.header.length !== 10) {
            throw new Error('Invalid pattern');
        }
        return doc;
    }

    function checkImage(doc) {
        checkDoc(doc);
        if (doc.raw.length !== rawSize) {
            throw new Error('Invalid pattern');
        }
        return doc.raw;
    }

    function base(track) {
        return 4 + check(track, 0, 12, 'track') * trackSize;
    }

    // The size of a whole message: the header, the image in groups of seven bytes after a byte of
    // their top bits, and the checksum, length and end bytes.
    function packedSize() {
        return 10 + Math.floor(rawSize / 7) * 8 + (rawSize % 7 ? rawSize % 7 + 1 : 0) + 5;
    }

    // The script's own form of the native pack: the header's ten values, then the image (checked
    // bytes) in groups of seven after a byte of their top bits, the 14-bit sum of the packed bytes,
    // the packed length plus 5 and 247, written into out (an array of packedSize elements).
    function packInto(raw, header, out) {
        var end = rawSize;
        var size = 0;
        var sum = 0;
        var i;
        var j;
        var top;
        var count;
        var packed;
        for (i = 0; i < 10; i++) {
            out[size++] = header[i];
        }
        for (i = 0; i < end; i += 7) {
            count = end - i < 7 ? end - i : 7;
            top = 0;
            for (j = 0; j < count; j++) {
                top |= (raw[i + j] >> 7) << (6 - j);
            }
            out[size++] = top;
            sum += top;
            for (j = 0; j < count; j++) {
                packed = raw[i + j] & 127;
                out[size++] = packed;
                sum += packed;
            }
        }
        var length = size - payloadStart + 5;
        sum &= 16383;
        out[size++] = (sum >> 7) & 127;
        out[size++] = sum & 127;
        out[size++] = (length >> 7) & 127;
        out[size++] = length & 127;
        out[size++] = 247;
        return out;
    }

    // The size of the image that groups of one top-bits byte and up to seven bytes under it make
    // from a payload of the given size.
    function unpackedSize(payloadSize) {
        return Math.floor(payloadSize / 8) * 7 + (payloadSize % 8 > 1 ? payloadSize % 8 - 1 : 0);
    }

    // The script's own form of the native unpack: message[begin..end) unpacked into raw (an array
    // of unpackedSize elements), as [bytes written, sum of the message bytes read, whether the
    // last group was a top-bits byte alone].
    function unpackInto(message, begin, end, raw) {
        var size = 0;
        var sum = 0;
        var i = begin;
        var j;
        var top;
        var value;
        while (i < end) {
            top = message[i];
            sum += top;
            i++;
            if (i === end) {
                return [size, sum, true];
            }
            for (j = 6; j >= 0 && i < end; j--, i++) {
                value = message[i];
                sum += value;
                raw[size++] = value | (((top >> j) & 1) << 7);
            }
        }
        return [size, sum, false];
    }

    // The checks run in the order of their messages; the passes over the bytes are merged,
    // with a failure found early reported only when its turn comes.
    function decode(input) {
        var message;
        var length = 0;
        var high = 0;
        var i;
        var value;
        if (!isArray(input)) {
            throw new Error('Expected one complete .syx pattern');
        }
        var cleaned;
        if (native) {
            cleaned = native.clean(input);
            message = cleaned[0];
            high = cleaned[1];
            length = message.length;
        } else {
            var count = input.length;
            message = new Array(count);
            for (i = 0; i < count; i++) {
                value = input[i];
                if (typeof value !== 'number') {
                    value = Number(value);
                    count = input.length;
                }
                if (!((value | 0) === value && value >= 0 && value <= 255)) {
                    throw new Error('Invalid MIDI byte');
                }
                if (value < 248) {
                    if (value > 127) {
                        high++;
                    }
                    message[length++] = value;
                }
            }
            message.length = length;
        }
        checkMessage(message, length, high);
        // Arrays are filled at a known size: growing one index by index is slow in small engines.
        var raw = unpackPayload(message, length, native ? native.unpack : null, function (size) {
            return new Array(size);
        });
        // `message` is already a copy of the input, made above.
        return {
            raw: raw,
            header: message.slice(0, 10),
            original: message,
            dirty: false
        };
    }

    function encode(doc) {
        checkDoc(doc);
        var raw = doc.raw;
        var i;
        var value;
        // Outer variables are looked up by name on every use, locals are not.
        var end = rawSize;
        if (raw.length !== end) {
            throw new Error('Invalid native pattern length');
        }
        if (native) {
            return native.pack(raw, doc.header);
        }
        for (i = 0; i < end; i++) {
            value = raw[i];
            if (!(typeof value === 'number' && (value | 0) === value && value >= 0 && value <= 255)) {
                throw new Error('Invalid native byte');
            }
        }
        return packInto(raw, doc.header, new Array(packedSize()));
    }

    // The checks of a cleaned message before its payload is unpacked, in decode's order.
    function checkMessage(message, length, high) {
        if (length < 16 || message[0] !== 240 || message[length - 1] !== 247) {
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
        if (message[length - 3] * 128 + message[length - 2] !== length - 5 - payloadStart + 5) {
            throw new Error('SysEx length check failed');
        }
    }

    // The image of a checked message's payload, with the checksum, completeness and layout
    // checks in decode's order: unpacked by `nativeUnpack` where the engine offers it, else into
    // the array `makeImage` gives for the image's size.
    function unpackPayload(message, length, nativeUnpack, makeImage) {
        var payloadEnd = length - 5;
        var raw;
        var size;
        var unpacked;
        if (nativeUnpack) {
            unpacked = nativeUnpack(message, payloadStart, payloadEnd);
            raw = unpacked[0];
            size = raw.length;
        } else {
            raw = makeImage(unpackedSize(payloadEnd - payloadStart));
            unpacked = unpackInto(message, payloadStart, payloadEnd, raw);
            size = unpacked[0];
        }
        if ((unpacked[1] & 16383) !== message[length - 5] * 128 + message[length - 4]) {
            throw new Error('SysEx checksum check failed');
        }
        if (unpacked[2]) {
            throw new Error('Incomplete packed byte group');
        }
        if (size !== rawSize || raw[0] !== 0 || raw[1] !== 0 || raw[2] !== 0 || raw[3] !== 5) {
            throw new Error('Unsupported native pattern layout: ' + size + ' bytes / version ' +
                Array.prototype.slice.call(raw, 0, 4).join('.'));
        }
        return raw;
    }

    // decode for a message held in a byte array (a Uint8Array, as the host hands dumps over):
    // the same checks in the same order and with the same messages as decode of an array of the
    // same numbers, which are always whole numbers 0..255 here. The document's "raw" and
    // "original" are byte arrays, its "header" an array of ten numbers; encodeBytes packs it.
    // Byte arrays cost the host no element-by-element copy, and the native forms run on their
    // memory.
    function decodeBytes(input) {
        var message;
        var length = 0;
        var high = 0;
        var count;
        var i;
        var value;
        if (!isBytes(input)) {
            throw new Error('Expected one complete .syx pattern');
        }
        var cleaned;
        if (native) {
            cleaned = native.cleanBytes(input);
            message = cleaned[0];
            high = cleaned[1];
            length = message.length;
        } else {
            count = input.length;
            message = new Uint8Array(count);
            for (i = 0; i < count; i++) {
                value = input[i];
                if (value < 248) {
                    if (value > 127) {
                        high++;
                    }
                    message[length++] = value;
                }
            }
            message = message.subarray(0, length);
        }
        checkMessage(message, length, high);
        var raw = unpackPayload(message, length, native ? native.unpackBytes : null, function (size) {
            return new Uint8Array(size);
        });
        return {
            raw: raw,
            header: [message[0], message[1], message[2], message[3], message[4], message[5], message[6],
                message[7], message[8], message[9]],
            original: message,
            dirty: false
        };
    }

    // encode for a document of decodeBytes: the message as a byte array. Its header must hold
    // whole numbers 0..255, as a decoded one does.
    function encodeBytes(doc) {
        if (doc === null || typeof doc !== 'object' || !isBytes(doc.raw) || !isArray(doc.header) ||
            doc.header.length !== 10) {
            throw new Error('Invalid pattern');
        }
        var raw = doc.raw;
        var header = doc.header;
        var i;
        var end = rawSize;
        if (raw.length !== end) {
            throw new Error('Invalid native pattern length');
        }
        for (i = 0; i < 10; i++) {
            check(header[i], 0, 255, 'pattern');
        }
        if (native) {
            return native.packBytes(raw, header);
        }
        return packInto(raw, header, new Uint8Array(packedSize()));
    }

    function flags(doc, track, step) {
        var raw = checkImage(doc);
        var at = base(track);
        check(step, 0, 63, 'step');
        // The 14 bits of a step span at most three bytes, read here as one 24-bit number.
        var bit = 14 * step;
        var index = at + (bit >> 3);
        var word = (raw[index] << 16) | (raw[index + 1] << 8) | raw[index + 2];
        return (word >> (10 - (bit & 7))) & 16383;
    }

    function setFlags(doc, track, step, value) {
        var raw = checkImage(doc);
        var at = base(track);
        check(step, 0, 63, 'step');
        check(value, 0, 16383, 'trig flags');
        var bit;
        var index;
        var shift;
        var k;
        for (k = 0; k < 14; k++) {
            bit = 14 * step + k;
            index = at + (bit >> 3);
            shift = 7 - (bit & 7);
            raw[index] = (raw[index] & ~(1 << shift) & 255) | (((value >> (13 - k)) & 1) << shift);
        }
        doc.dirty = true;
    }

    function velocity(doc, track, step, value) {
        var raw = checkImage(doc);
        var at = base(track);
        check(step, 0, 63, 'step');
        if (value !== undefined) {
            if (value !== 255) {
                check(value, 0, 127, 'velocity');
            }
            raw[at + 176 + step] = value;
            doc.dirty = true;
        }
        return raw[at + 176 + step];
    }

    function trackLength(doc, track) {
        var raw = checkImage(doc);
        return raw[base(track) + 565];
    }

    function request(slot, device, workBuffer) {
        check(slot, 0, 127, 'slot');
        check(device, 0, 15, 'device id');
        return [240, 0, 32, 60, 7, device, workBuffer ? 106 : 100, 1, 1, slot, 0, 0, 0, 5, 247];
    }

    function label(slot) {
        check(slot, 0, 127, 'slot');
        var number = slot % 16 + 1;
        return 'ABCDEFGH'.charAt(Math.floor(slot / 16)) + (number < 10 ? '0' : '') + number;
    }

    return {
        decode: decode,
        encode: encode,
        decodeBytes: decodeBytes,
        encodeBytes: encodeBytes,
        flags: flags,
        setFlags: setFlags,
        velocity: velocity,
        trackLength: trackLength,
        request: request,
        label: label,
        rawSize: rawSize,
        trackSize: trackSize
    };
}());
