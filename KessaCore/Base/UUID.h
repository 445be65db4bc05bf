// Fresh random (version 4) UUIDs in their canonical upper-case text form.
#pragma once

#include <string>
#include <string_view>

namespace kessa {

std::string newUUID();
// Exactly the canonical upper-case form: 8-4-4-4-12 upper-case hexadecimal digits.
bool isCanonicalUUID(std::string_view text);

}  // namespace kessa
