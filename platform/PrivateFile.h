#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string_view>

namespace kestrova::tamberlin
{

// Replaces `target` whole with `bytes` through a hidden temporary file beside it. The temporary
// file is created with mode 0600 (owner read and write) before anything is written into it,
// so a secret it receives is never readable by others, not even for a moment; it is then
// flushed to disk and renamed over the target, which is either untouched or replaced whole
// and ends with mode 0600. The parent folder must exist. False when any step failed; the
// temporary file is then gone.
//
// `created` is called with the temporary file right after it has been created, before it holds
// anything; tests use it to look at the file at that moment. Any thread.
bool replaceFilePrivately(const juce::File& target, std::string_view bytes,
                          const std::function<void(const juce::File& temporary)>& created = {});

} // namespace kestrova::tamberlin
