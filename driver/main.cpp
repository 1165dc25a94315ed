// compile: the command-line entry point.
#include "driver/driver.h"

int main(int argc, char **argv) { return runcompiler(argc, argv); }
