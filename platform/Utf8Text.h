#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::tamberlin
{

// Checks on bytes that come from outside (saved states, files, replies from devices and peers),
// to be run before any framework reader or juce::String sees them: the framework's UTF-8
// decoding trusts every lead byte and reads past the end of a broken sequence. Any thread.

// The offset of the first byte at which the bytes stop being well-formed UTF-8 as RFC 3629
// defines it (a stray continuation byte, a lead byte without its continuation bytes, an overlong
// form, a surrogate code point, anything above U+10FFFF; the lead bytes C0, C1 and F5 to FF never
// occur), or nothing when all of them are. NUL is well-formed; callers that refuse it say so.
std::optional<std::size_t> firstInvalidUtf8(std::string_view bytes) noexcept;

// True when firstInvalidUtf8 finds nothing.
bool isWellFormedUtf8(std::string_view bytes) noexcept;

// The bytes made well-formed: a surrogate code point in its three bytes (the framework's JSON
// reader stores a lone escape such as "\ud83c" that way) becomes one U+FFFD, as does every other
// byte at which the bytes stop being well-formed; the rest stays as it is.
std::string withReplacementCharacters(std::string_view bytes);

// Appends one code point as UTF-8 in one to four bytes. A surrogate code point takes three bytes,
// the form in which the framework's JSON reader stores a lone escape such as "\ud83c"; callers
// that must write well-formed UTF-8 escape surrogates before they get here.
void appendUtf8(std::string& out, char32_t c);

} // namespace kestrova::tamberlin
