// What libbrindex.so offers to the program: the 41 functions by name and nothing else, and the
// records it exchanges.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "brindex.h"

namespace {

static_assert(sizeof(_SkipCountTable) == 8);
static_assert(offsetof(_SampleRateTable, count) == 4 && offsetof(_SampleRateTable, entries) == 8);
static_assert(offsetof(_InputRangeTable, count) == 4 && offsetof(_InputRangeTable, entries) == 8);
static_assert(offsetof(SampleRateEntry, text) == 8);
static_assert(TRIGGER_TYPE_NONE == 0 && TRIGGER_TYPE_SIMPLE == 1 && TRIGGER_TYPE_ADVANCED_KIND2 == 100 &&
              TRIGGER_TYPE_ADVANCED == 101);

std::string LibraryPath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, n > 0 ? size_t(n) : 0);
    return exe.substr(0, exe.rfind('/')) + "/libbrindex.so";
}

// Names (without argument lists) of the functions and objects the library defines in its dynamic
// symbol table with default visibility, counted; weak type information left out.
std::map<std::string, int> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, int> names;
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sym = section(i);
        if (sym.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr str = section(sym.sh_link);
        for (size_t k = 0; k < sym.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym s;
            std::memcpy(&s, file.data() + sym.sh_offset + k * sizeof s, sizeof s);
            if (s.st_shndx == SHN_UNDEF) continue;
            const int bind = ELF64_ST_BIND(s.st_info);
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            const char* raw = file.data() + str.sh_offset + s.st_name;
            // Type information a compiler emits on its own, as weak copies every module may hold
            // (clang's undefined-behaviour checks do for the types of the functions they check), is
            // no export of the library's.
            if (bind == STB_WEAK && (std::strncmp(raw, "_ZTI", 4) == 0 || std::strncmp(raw, "_ZTS", 4) == 0)) continue;
            int status = 0;
            char* plain = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
            std::string name = status == 0 && plain ? plain : raw;
            std::free(plain);
            names[name.substr(0, name.find('('))]++;
        }
    }
    return names;
}

TEST(Exports, TheFortyOneFunctionsTheVersionAndNothingElse) {
    const std::map<std::string, int> expected = {
        // keyed by a driver system handle
        {"GetAvailableModes", 1}, {"IsReferenceClockAvailable", 1}, {"IsFlipClockAvailable", 1},
        {"IsDirectAdcAvailable", 1}, {"IsChannelFilterAvailable", 1}, {"IsChannelOffsetAvailable", 1},
        {"IsUnipolar", 1}, {"IsExtClkAvailableEx", 1}, {"IsHighZAvailable", 1}, {"IsMultipleRecordAvailable", 1},
        {"IsPTMSupported", 1}, {"GetTriggerType", 1}, {"GetTriggerEnginesPerChannel", 1}, {"GetTriggerResEx", 1},
        {"GetMinDepthEx", 1}, {"GetMaxGroupNumEx", 1}, {"GetMinExtRateEx", 1}, {"CheckExtRateLimitEx", 1},
        {"GetExtTrigCapsEx", 1}, {"GetDirectAdcRange", 1}, {"GetSRTable", 1}, {"GetRangeTable", 1},
        {"GetSkipCountTable", 1}, {"GetImpedCoupling", 1}, {"GetTrigConfig", 1},
        // both forms
        {"GetMaxPreMulRec", 2},
        // keyed by a board type
        {"IsDigital", 1}, {"GetCardTriggerChannelSource", 1}, {"GetDefaultPowerSetting", 1},
        {"IsAlwaysSquareMulRec", 1}, {"IsTmbPresent", 1}, {"IsHwSupportTimeout", 1}, {"IsExtClkAvailable", 1},
        {"GetExtTrigCaps", 1}, {"GetTriggerRes", 1}, {"GetMaxGroupNum", 1}, {"GetMinDepth", 1},
        {"GetMinExtRate", 1}, {"GetSkipLimits", 1}, {"CheckExtRateLimit", 1},
        // the version every shared library of the project exports
        {"ZtGetModuleVersion", 1},
    };
    int total = 0;
    for (const auto& [name, n] : expected) total += n;
    ASSERT_EQ(total, 41 + 1);

    const std::map<std::string, int> actual = DefinedDynamicSymbols(LibraryPath());
    EXPECT_EQ(actual, expected);
}

TEST(Exports, ResolvableByName) {
    void* lib = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The program binds the C++ names; two samples, one of each overload of GetMaxPreMulRec.
    auto three = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, uint32_t)>(dlsym(lib, "_Z15GetMaxPreMulRecjjj"));
    auto two = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(dlsym(lib, "_Z15GetMaxPreMulRecjj"));
    ASSERT_NE(three, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two(0x2001, 4), 8176u);
    EXPECT_EQ(dlsym(lib, "_Z9DrevikApiv"), nullptr) << "the driver loader inside stays private";
    dlclose(lib);
}

} // namespace
