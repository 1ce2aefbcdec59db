#pragma once
// The picture of the locked-item type's icon (the program's icon), built
// into the program so the user's icon folder can be given it.
#include <string_view>

namespace tervax::shell {

std::string_view LockedItemIconSvg();

}  // namespace tervax::shell
