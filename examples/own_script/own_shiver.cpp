// Shiver's command line with this project's classes in: `run` plays and tells
// the account, `check` and `schema` know Generator as well as Shiver's own.
//   own_shiver run game.json --inputs inputs.json --seconds 8 --memory-prefs
#include "tools/cli.h"

int main(int argc, char** argv) { return shiver::runCli(argc, argv); }
