#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KessaCore/Base/Bytes.h"

namespace kessa {
namespace {

TEST(Bytes, DecimalUnitsWithTheirRounding) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {21'600, "22 KB"},
        {999'400, "999 KB"},
        // Whole kilobytes that round up to a thousand are a megabyte.
        {999'600, "1 MB"},
        {21'000'000, "21 MB"},
        {382'000'000, "382 MB"},
        {738'000'000, "738 MB"},
        {1'094'000'000, "1.09 GB"},
        {1'234'567'890'123, "1.23 TB"},
        {999'700'000, "1 GB"},
        {-5, "-5 bytes"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(Bytes::text(bytes, "en_US"), expected) << bytes;
}

TEST(Bytes, NumbersFollowTheLocale) {
    EXPECT_EQ(Bytes::text(1'094'000'000, "de_DE"), "1,09 GB");
    EXPECT_EQ(Bytes::text(1'500'000, "fr_FR"), "1,5 MB");
}

}  // namespace
}  // namespace kessa
