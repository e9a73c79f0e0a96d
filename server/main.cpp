/*
 * Hands the command-line arguments after the program name to run_school_cli().
 */
#include "server/admin/cli.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tavrosk::school::run_school_cli(args, std::cout, std::cerr);
}
