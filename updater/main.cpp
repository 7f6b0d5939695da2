/*
 * Entry point that exits with whatever QuillopMain returns for its arguments.
 */
#include "updater/quillop.h"

int main(int argc, char** argv) { return QuillopMain(argc, argv); }
