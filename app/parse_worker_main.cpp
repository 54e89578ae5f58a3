// The parse worker on its own (extract/document/parse_worker.h): started by the program, beside
// which it lies, with the worker's argument.
#include <cstring>

#include "extract/document/parse_worker.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], qb::extract::kParseWorkerArgument) != 0) return 2;
    qb::extract::runParseWorker();
}
