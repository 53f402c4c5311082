// Program entry point.
#include "archiver/command_line.h"

int main(int argc, char** argv) { return kru_main(argc, argv); }
