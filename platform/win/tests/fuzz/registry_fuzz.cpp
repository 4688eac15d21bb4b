// Fuzz harness of the registry store's file parser: any input is either refused with a reason or
// read into a store that a save writes back in a form that reads to the very same store.
#include "win/registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    auto saved = zt::win::Registry::canonicalStoreText(text, &reason);
    if (!saved) {
        if (reason.empty())
            std::abort(); // a refusal must say why
        return 0;
    }
    auto again = zt::win::Registry::canonicalStoreText(*saved, &reason);
    if (!again || *again != *saved)
        std::abort();
    return 0;
}
