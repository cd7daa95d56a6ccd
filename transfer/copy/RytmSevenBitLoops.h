#pragma once

// The byte loops of the Analog Rytm's 7-bit SysEx codec in native form: the conversion scripts'
// global `SevenBit`, whose functions do what the codec script's own loops do, element by element,
// and give the same values (see the source file).

struct duk_hthread;

namespace kestrova::tamberlin
{

// Defines the global `SevenBit` (not enumerable, as the engine's own globals are) in the
// interpreter's current global environment; a protected call of the script engine (its result is
// the interpreter's duk_ret_t). Called on the thread the engine is used on.
int installRytmSevenBitLoops(duk_hthread* ctx, void* unused);

} // namespace kestrova::tamberlin
