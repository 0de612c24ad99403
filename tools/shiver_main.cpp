#include "cli.h"

#ifdef SHIVER_WITH_WINDOW
#include "window/game_window.h"

int main(int argc, char** argv) { return shiver::runCli(argc, argv, &shiver::window::playInWindow); }
#else
int main(int argc, char** argv) { return shiver::runCli(argc, argv); }
#endif
