/*
 * Turns a numeric code and the thrower's texts into an exception's message. Each family has a
 * constant table of templates, and its constructor passes that table to the shared Form, which
 * finds the template, collects one argument per "%s" and splices them in. The arguments are views
 * into the thrower's strings, read while the constructor runs; the message is a copy of its own
 * and outlives them.
 */
#include "model/VornException.h"

#include <iterator>
#include <vector>

namespace {

// Code 13 has an empty text, so what() yields an empty string and the code alone tells the error
// apart.
constexpr CVornException::Template kCollectionTemplates[] = {
    {10, "Key %s not in collection\n"},
    {11, "Index %s out of range\n"},
    {12, "Key %s already in collection\n"},
    {13, ""},
    {14, "Unrecognized key Data type\n"},
};

constexpr CVornException::Template kCacheTemplates[] = {
    {20, "Cache system overflow\n"},
    {21, "Request for an element against an empty cache\n"},
    {22, "Attempt to access an element not in the cache\n"},
    {23, "Attempt to perform garbage collection at an invalid address\n"},
    {24, "Cache is in an inconsistent state\n"},
};

constexpr CVornException::Template kSettingTemplates[] = {
    {30, "Illegal access to a get/set base class member\n"},
    {31, "Failed to open application settings file %s\n"},
    {32, "ZTBaseSetting Parent %s is not a composite setting\n"},
};

constexpr std::string_view kToken = "%s";

} // namespace

void CVornException::Form(int32_t newCode, const Template* table, size_t tableSize,
                          std::initializer_list<std::string_view> args)
{
    std::string_view text;
    // A code missing from the table leaves text empty: the message comes out empty, but the code
    // is still stored.
    for (size_t i = 0; i < tableSize; ++i) {
        if (table[i].code == newCode) {
            text = table[i].text;
            break;
        }
    }

    // One argument per token, in order, each cut to the longest placed length.
    std::vector<std::string_view> placed;
    auto next = args.begin();
    for (size_t pos = text.find(kToken); pos != std::string_view::npos;
         pos = text.find(kToken, pos + kToken.size())) {
        std::string_view arg;
        if (next != args.end())
            arg = *next++;
        placed.push_back(arg.substr(0, kMaxArgumentLength));
    }

    // The message grows in a separate string, so a "%s" inside an argument is copied as it stands
    // and not taken for a token. Code 12 with "Path" gives "Key ", "Path", then " already in
    // collection" and the line break.
    std::string out;
    std::string_view rest = text;
    size_t used = 0;
    while (!rest.empty() && used < placed.size()) {
        size_t pos = rest.find(kToken);
        if (pos == std::string_view::npos)
            break;
        out.append(rest.substr(0, pos));
        out.append(placed[used++]);
        rest.remove_prefix(pos + kToken.size());
    }
    out.append(rest);
    for (; used < placed.size(); ++used)
        out.append(placed[used]);

    message = std::move(out);
    code = newCode;
}

CVornCollectionException::CVornCollectionException(int32_t newCode,
                                                   std::initializer_list<std::string_view> args)
{
    Form(newCode, kCollectionTemplates, std::size(kCollectionTemplates), args);
}

CVornCacheException::CVornCacheException(int32_t newCode, std::initializer_list<std::string_view> args)
{
    Form(newCode, kCacheTemplates, std::size(kCacheTemplates), args);
}

CVornSettingException::CVornSettingException(int32_t newCode,
                                             std::initializer_list<std::string_view> args)
{
    Form(newCode, kSettingTemplates, std::size(kSettingTemplates), args);
}
