// zedandev: installs the analyzer units' udev rules (see ZedandevCommand.h).
#include <iostream>
#include <string>
#include <vector>

#include "driverinstall/ZedandevCommand.h"

int main(int argc, char** argv) {
  return zedandev::RunZedandev(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
