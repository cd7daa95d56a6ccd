#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string_view>

namespace kestrova::tamberlin
{

// How writing a new file ended.
enum class NewFileOutcome
{
    created,      // the file holds the bytes, whole
    exists,       // a file of that name was there first; it is untouched
    cannotCreate, // the folder is missing or takes no new file
    writeFailed   // writing or flushing failed
};

// Writes `bytes` as a file that did not exist: into a hidden temporary file beside `target`,
// created exclusively, flushed to disk, then linked to the target's name without ever replacing
// a file of that name, also one that appeared meanwhile. Whatever the outcome, the temporary
// file is gone afterwards and the target is either the whole new file or as it was before.
//
// `written` is called with the temporary file once it holds the bytes, before it takes the
// target's name; tests use it to look at that moment. Any thread.
NewFileOutcome writeNewFile(const juce::File& target, std::string_view bytes,
                            const std::function<void(const juce::File& temporary)>& written = {});

} // namespace kestrova::tamberlin
