// The roll-up: an attribute whose value is made from that of another
// attribute K of the same record, so that K determines it (city -> region).
#pragma once

#include <cstdint>

// Value v of K (cardinality cK) onto 1..c, for c <= cK: ceil(v c / cK).
// Every value of 1..c is reached, value w from v = floor(w cK / c); the
// values of K that give w are consecutive.
inline uint32_t rollupValue(uint32_t v, uint32_t c, uint32_t cK)
{
    return static_cast<uint32_t>((uint64_t{v} * c + cK - 1) / cK);
}

#include <string>
#include <string_view>

// K of an item made from attribute K (what names K in the message, "K of
// rollup:K"): "" or why it is refused.
std::string readAttributeNumber(std::string_view text, const char* what, uint32_t& attribute);

struct distributionEntry;
extern const distributionEntry rollupDistribution;
