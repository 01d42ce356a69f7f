// launcher: starts the edition-B program beside it as the high-speed
// card-bus variant, handing on its own arguments.
#include <cstdio>

#include "launcher/Launcher.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string error;
  const int status = launcher::Launch(launcher::OwnFolder(), arguments, &error);
  if (status != 0) std::fprintf(stderr, "%s\n", error.c_str());
  return status;
}
