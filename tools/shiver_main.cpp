#include "cli.h"

int main(int argc, char** argv) { return shiver::runCli(argc, argv); }
