#include "tools/show/show.h"

namespace vorkel::tools {
int runShow(int, char**) { return 0; }
}  // namespace vorkel::tools
