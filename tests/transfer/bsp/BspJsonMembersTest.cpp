// The flat objects of BeatStep Pro transfers, read from a project text and written again on one
// line: every key comes out as the canonical writer writes a string, so the text reads back.

#include "transfer/bsp/BspJsonMembers.h"

#include "platform/Json.h"
#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test::bsp_json_members_test
{

TEST(BspJsonMembers, WritesEveryKeyOfAProjectTextSoThatItReadsBack)
{
    struct Case
    {
        const char* keyInProject; // as the project text spells it
        const char* keyWritten;
    };

    const std::vector<Case> cases{
        {"26_105_5_2_33", "\"26_105_5_2_33\""},
        {"a b/c", "\"a b/c\""},
        {"say \\\"hi\\\"", "\"say \\\"hi\\\"\""},
        {"back\\\\slash", "\"back\\\\slash\""},
        {"tab\\t", "\"tab\\t\""},
        {"bell\\u0007", "\"bell\\u0007\""},
        {"del\x7F", "\"del\\u007f\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\\ud83c\\udfb9", "\"\xF0\x9F\x8E\xB9\""}, // a pair is one character
        {"lone \\ud83c", "\"lone \\ud83c\""},       // a lone surrogate has no UTF-8 form
    };

    for (const auto& c : cases)
    {
        const auto project = std::string("{\"") + c.keyInProject + "\": [1,2,], \"b\": 7,\n}";
        const auto members = BspJsonMembers::fromProjectText(project);
        const auto text = members.text();

        EXPECT_EQ(text, std::string("{") + c.keyWritten + ": [1, 2], \"b\": 7}") << c.keyInProject;
        EXPECT_TRUE(isWellFormedUtf8(text)) << c.keyInProject;
        EXPECT_NO_THROW(OutsideJson::check(text)) << text;

        // Read again, the text gives the same members.
        const auto again = BspJsonMembers::fromProjectText(text);
        EXPECT_EQ(again.items(), members.items()) << c.keyInProject;
    }
}

} // namespace kestrova::tamberlin::test::bsp_json_members_test
