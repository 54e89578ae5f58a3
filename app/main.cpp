#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("QuillbeamVoduzi: nothing to do yet.\n", stdout);
    return 1;
}
