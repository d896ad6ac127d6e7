#include "shell/startup.h"
namespace dodura {
int runProgram(int, char**) { return 0; }
}
