#pragma once
// The model's exception family: a numeric code and a message formed from the family's template
// for that code, with the thrower's texts put in place of each "%s". Thrown by value for misuse
// of keyed collections and of the settings tree. The family derives from std::exception, so a
// top-level handler can catch it without naming it and report what() as an internal error.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

class CVornException : public std::exception {
public:
    // Empty message and code 0 until a subclass constructor sets them.
    CVornException() = default;
    CVornException(const CVornException&) = default;
    CVornException& operator=(const CVornException&) = default;
    ~CVornException() override = default;

    const char* what() const noexcept override { return message.c_str(); }

    int32_t code = 0;
    std::string message;

    // One entry of a family's template table.
    struct Template {
        int32_t code;
        const char* text;
    };

    // Longest argument text placed in a message; longer ones are cut.
    static constexpr size_t kMaxArgumentLength = 259;

protected:
    // Sets the code and forms the message from the first entry of the table with that code (empty
    // text when there is none). Each "%s" takes the next argument; a missing one counts as empty
    // text and arguments beyond the template's tokens are not used.
    void Form(int32_t code, const Template* table, size_t tableSize,
              std::initializer_list<std::string_view> args);
};

// Codes 10-14: keyed collections.
class CVornCollectionException : public CVornException {
public:
    explicit CVornCollectionException(int32_t code, std::initializer_list<std::string_view> args = {});
};

// Codes 20-24: the cache family (declared; nothing in the program raises it).
class CVornCacheException : public CVornException {
public:
    explicit CVornCacheException(int32_t code, std::initializer_list<std::string_view> args = {});
};

// Codes 30-32: the settings tree.
class CVornSettingException : public CVornException {
public:
    explicit CVornSettingException(int32_t code, std::initializer_list<std::string_view> args = {});
};
