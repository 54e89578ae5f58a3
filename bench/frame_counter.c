/* Counts what a window does: preloaded into the program by the window benchmark, it wraps
   SDL_WaitEventTimeout (one call per pass of the frame loop: a frame built) and
   SDL_GL_SwapWindow (a frame shown) and writes "built shown" to $QB_FRAME_COUNT_FILE. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned long built = 0;
static unsigned long shown = 0;

/* Written beside and renamed over, so that a reader never sees a half-written file. */
static void report(void) {
    const char* path = getenv("QB_FRAME_COUNT_FILE");
    if (!path) return;
    char part[4096];
    snprintf(part, sizeof part, "%s.part", path);
    FILE* f = fopen(part, "w");
    if (!f) return;
    fprintf(f, "%lu %lu\n", built, shown);
    fclose(f);
    rename(part, path);
}

int SDL_WaitEventTimeout(void* event, int timeout) {
    static int (*real)(void*, int) = NULL;
    if (!real) real = (int (*)(void*, int))dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
    ++built;
    report();
    return real(event, timeout);
}

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*) = NULL;
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    ++shown;
    report();
}
