// Opening a shared library the program ships, by file name, from the
// directories the dynamic loader would search for the program itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The program's own library search path: its run path (with $ORIGIN
// expanded), LD_LIBRARY_PATH and the system directories, in the loader's
// order. A bare dlopen searches these only from its caller's point of view,
// and a sanitizer's dlopen wrapper is a caller without a run path.
std::vector<std::string> program_library_dirs();

// dlopen(RTLD_NOW | RTLD_LOCAL) of the first "{dir}/{name}" that exists in
// program_library_dirs, else of the bare name. Null with the loader's error
// in `error` when it cannot be opened.
void* open_program_library(std::string_view name, std::string& error);

}  // namespace qm
