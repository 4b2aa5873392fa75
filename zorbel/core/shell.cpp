// The one running interpreter (see shell.h).
#include "zorbel/core/shell.h"

namespace zorbel {

namespace {
Shell* current = nullptr;
}

Shell& sh() { return *current; }

void install_shell(Shell* shell) { current = shell; }

}  // namespace zorbel
