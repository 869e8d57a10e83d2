#pragma once

#include <string>

namespace zandrel {

// A fresh random (version 4) UUID in its upper-case hyphenated form: the unique part of the
// names of temporary files and folders.
std::string randomUUID();

}  // namespace zandrel
