/*
 * Checks that exceptions of three families turn a numeric code and optional arguments into the
 * right message text. A table drives most of it: each row names a family, a code, an argument and
 * the expected text, and make builds the exception of that family. Separate tests cover surplus
 * arguments, arguments that look like format tokens, the default state, and copying and throwing.
 */
#include "model/VornException.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

enum class Family { Collection, Cache, Setting };

// Returns the base class by value, so the derived object is sliced: the code and message survive,
// the family's own type does not. The views in args must stay valid until the constructor has
// built its message.
CVornException make(Family family, int code, std::initializer_list<std::string_view> args)
{
    switch (family) {
    case Family::Collection:
        return CVornCollectionException(code, args);
    case Family::Cache:
        return CVornCacheException(code, args);
    case Family::Setting:
        return CVornSettingException(code, args);
    }
    // Reached when the value is none of the three enumerators; the result then has code 0 and an
    // empty message.
    return {};
}

struct MessageCase {
    Family family;
    int code;
    std::optional<std::string> arg; // none: the thrower passes no argument
    std::string expected;
};

// Longer than the 259 characters of an argument that a message keeps. It is defined before the
// table because the table's initialiser reads it, and objects in one source file are initialised
// in order.
const std::string k300(300, 'x');

// A code from another family's table gives an empty message but is still kept as the code, so
// {Cache, 10} yields code 10 with no text.
const MessageCase kMessageCases[] = {
    {Family::Collection, 10, "Trace 03", "Key Trace 03 not in collection\n"},
    {Family::Collection, 11, "7", "Index 7 out of range\n"},
    {Family::Collection, 12, "Common", "Key Common already in collection\n"},
    {Family::Collection, 13, "ignored", ""},
    {Family::Collection, 14, std::nullopt, "Unrecognized key Data type\n"},
    {Family::Cache, 20, std::nullopt, "Cache system overflow\n"},
    {Family::Cache, 21, std::nullopt, "Request for an element against an empty cache\n"},
    {Family::Cache, 22, std::nullopt, "Attempt to access an element not in the cache\n"},
    {Family::Cache, 23, std::nullopt, "Attempt to perform garbage collection at an invalid address\n"},
    {Family::Cache, 24, std::nullopt, "Cache is in an inconsistent state\n"},
    {Family::Setting, 30, std::nullopt, "Illegal access to a get/set base class member\n"},
    {Family::Setting, 31, "setup.ini", "Failed to open application settings file setup.ini\n"},
    {Family::Setting, 32, "Application\\Common", "ZTBaseSetting Parent Application\\Common is not a composite setting\n"},
    // Each family looks only at its own table.
    {Family::Collection, 30, std::nullopt, ""},
    {Family::Cache, 10, "key", ""},
    {Family::Setting, 20, std::nullopt, ""},
    {Family::Setting, 0, "any", ""},
    {Family::Collection, -1, "any", ""},
    // Long arguments are cut, missing ones count as empty text.
    {Family::Collection, 10, k300, "Key " + std::string(259, 'x') + " not in collection\n"},
    {Family::Setting, 31, std::nullopt, "Failed to open application settings file \n"},
    {Family::Collection, 12, "", "Key  already in collection\n"},
};

TEST(VornException, MessageTable)
{
    for (const auto& c : kMessageCases) {
        // Shortened to 20 characters so that the 300-character argument doesn't flood the trace.
        SCOPED_TRACE("code " + std::to_string(c.code) + " arg " + c.arg.value_or("<none>").substr(0, 20));
        // No argument and an empty argument are separate cases here, though both leave the token's
        // place empty.
        CVornException e = c.arg ? make(c.family, c.code, {*c.arg}) : make(c.family, c.code, {});
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.expected);
        EXPECT_STREQ(e.what(), c.expected.c_str());
    }
}

TEST(VornException, ArgumentsBeyondTheTokensAreNotPlaced)
{
    // The message for code 10 has one place, so the second argument is dropped; code 30 has none.
    CVornCollectionException e(10, {"first", "second"});
    EXPECT_EQ(e.message, "Key first not in collection\n");
    CVornSettingException none(30, {"unused"});
    EXPECT_EQ(none.message, "Illegal access to a get/set base class member\n");
}

TEST(VornException, ArgumentTextIsNotReinterpreted)
{
    // A key that itself holds "%s" or "%d" is placed as it is.
    CVornCollectionException e(12, {"a%sb%d"});
    EXPECT_EQ(e.message, "Key a%sb%d already in collection\n");
}

TEST(VornException, DefaultHasNoCodeAndEmptyMessage)
{
    CVornException e;
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.message, "");
    EXPECT_STREQ(e.what(), "");
}

TEST(VornException, CopyAndCatchKeepCodeAndMessage)
{
    // Exactly the longest argument that is kept whole, so the copy carries a message of full
    // length.
    const std::string longKey(259, 'k');
    CVornCollectionException original(12, {longKey});
    CVornCollectionException copy(original);
    EXPECT_EQ(copy.code, 12);
    EXPECT_EQ(copy.message, original.message);
    EXPECT_STREQ(copy.what(), original.message.c_str());

    // Caught through std::exception, so what() must reach the message by virtual call.
    try {
        throw CVornSettingException(32, {"Application\\Common"});
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "ZTBaseSetting Parent Application\\Common is not a composite setting\n");
    }

    try {
        // Throwing a named object throws a copy of it, which is then caught as the base class
        // without slicing.
        throw original;
    } catch (const CVornException& e) {
        EXPECT_EQ(e.code, 12);
        EXPECT_EQ(e.message, "Key " + longKey + " already in collection\n");
    }
}

} // namespace
