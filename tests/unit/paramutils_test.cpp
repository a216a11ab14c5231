// Command-line lookup.
#include "engine/core/paramutils.h"

#include <gtest/gtest.h>

namespace {

TEST(ParamUtils, FindsTheNameWhateverItsCaseAndReturnsTheNextWord) {
    SetParams({"cinderpike", "--headless", "LIGHT", "$FF202040", "light", "255"});
    // The case-insensitive search skips the program name and returns 2, the first match.
    EXPECT_EQ(ParamIndex("light"), 2);
    std::string value = "unchanged";
    ParamValue("light", value);
    EXPECT_EQ(value, "$FF202040"); // only the first match counts
}

TEST(ParamUtils, LastWordGivesEmptyAndAbsentLeavesTheValue) {
    SetParams({"cinderpike", "light"});
    std::string value = "unchanged";
    ParamValue("light", value);
    // The name is the last word, so the value following it is empty rather than untouched.
    EXPECT_EQ(value, "");

    SetParams({"cinderpike", "dark"});
    value = "unchanged";
    ParamValue("light", value);
    EXPECT_EQ(value, "unchanged");
    // 0 means not found, which cannot be confused with a hit because index 0 is the program name
    // and never searched.
    EXPECT_EQ(ParamIndex("light"), 0);
}

TEST(ParamUtils, TheProgramNameIsNotSearchedAndNamesAreNotFolded) {
    SetParams({"light", "x"});
    EXPECT_EQ(ParamIndex("light"), 0);
    EXPECT_EQ(ParamIndex("X"), 0); // arguments fold to lower case, the name does not
    EXPECT_EQ(ParamIndex("x"), 1);
    SetParams(std::vector<std::string>{});
    EXPECT_EQ(ParamIndex("light"), 0);
    // An empty list counts 0 parameters.
    EXPECT_EQ(ParamCount(), 0);
}

} // namespace
