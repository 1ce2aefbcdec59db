#pragma once
// A small archive built from fixed inputs (names, times, attributes, levels,
// a comment), so its bytes can be compared with a stored copy.
#include <string>

namespace ziptest {

std::string BuildClassicArchive();

}  // namespace ziptest
