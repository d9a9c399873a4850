#include "daemon/VantorelDaemonMain.hpp"

#include <string>
#include <vector>

// The service program: everything it does lives in VantorelKit.
int main(int argc, char** argv) {
    return profinet::VantorelDaemonMain::run(std::vector<std::string>(argv, argv + argc));
}
