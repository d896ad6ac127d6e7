#ifndef DODURA_SHELL_STARTUP_H_
#define DODURA_SHELL_STARTUP_H_
namespace dodura {
int runProgram(int argc, char** argv);
}
#endif
