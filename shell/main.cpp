// plintago: reorders the file areas and mail areas of a BBS host.
#include "shell/shell.h"

int main(int argc, char** argv) { plintago::runprogram(argc, argv); }
