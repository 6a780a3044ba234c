// --check: its checks follow in the next commit; until then it refuses.
#include "shell/shell.h"
namespace plintago {
ending checkhost(const host&, const arguments&) { return saying(2, "plintago: --check is not built yet"); }
}  // namespace plintago
