#include "server/exchange/token.h"

#include <cstddef>

namespace tavrosk::school {

bool tokens_equal(std::string_view given, std::string_view expected)
{
    // volatile keeps the compiler from ending the loop at the first difference.
    volatile unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const unsigned char e = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        diff = diff | (static_cast<unsigned char>(given[i]) ^ e);
    }
    return diff == 0 && !expected.empty();
}

} // namespace tavrosk::school
