#include "cli.h"

namespace shiver {
int runCli(int, char**) { return 0; }
}
