/* Counts the frames a window shows: preloaded into the program by the window benchmark, it
   wraps SDL_GL_SwapWindow and writes the running count to $QB_FRAME_COUNT_FILE. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*) = NULL;
    static unsigned long frames = 0;
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    ++frames;
    const char* path = getenv("QB_FRAME_COUNT_FILE");
    if (!path) return;
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "%lu\n", frames);
    fclose(f);
}
