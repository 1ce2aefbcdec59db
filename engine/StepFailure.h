#pragma once
// What a failed step of a job tells the user: the text of its row and, when
// not empty, a message box.
#include <string>

#include "engine/IJobHost.h"

namespace engine {

struct StepFailure {
    std::string row;
    std::string message;
    MessageIcon icon = MessageIcon::Error;
    std::string caption;  // empty: the program's name
};

}  // namespace engine
