// Small text helpers shared by the configuration stores.
#pragma once

namespace config {

// The leading decimal digits of a text, as the stores read an integer: 0 when it does not begin with
// a digit; a number beyond 32 bits gives the largest value.
inline unsigned int LeadingDecimal(const char* psz) {
    unsigned long long v = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        v = v * 10 + static_cast<unsigned>(*psz - '0');
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    return static_cast<unsigned int>(v);
}

}  // namespace config
