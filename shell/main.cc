/*
 * Hands argc and argv to runProgram and exits with its result.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return dodura::runProgram(argc, argv); }
