/* Usage: careless_host LIBRARY CONFIG MANNER
 * Starts an instance, misbehaves in the given manner, prints "ready", and exits when its input ends. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static void (*stop)(int);
static int id;
static int is_forked_child;

/* The leak check at exit takes every lock of the sanitizer's allocator, and a fork may have copied one as held. */
int __lsan_is_turned_off(void) { return is_forked_child; } /* NOLINT(bugprone-reserved-identifier) */

static void stop_late(void) { stop(id); }

static int fork_a_child_that_exits(void) {
  int status = 0;
  const pid_t child = fork();
  if (child == 0) {
    is_forked_child = 1;
    stop(id); /* as an inherited exit handler would */
    exit(0);
  }
  return waitpid(child, &status, 0) == child && WIFEXITED(status);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* manner = argv[3];
  /* Registered first, so it runs after everything that the library does at exit. */
  if (strcmp(manner, "stop_late") == 0) atexit(stop_late);

  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) return 2;
  int (*start)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(library, "ziru_zider_urivave");
  stop = (void (*)(int))dlsym(library, "zova_rera_ravadid");
  id = start(argv[2], NULL);
  if (id < 0) return 3;

  if (strcmp(manner, "unload") == 0) dlclose(library);
  if (strcmp(manner, "fork") == 0 && !fork_a_child_that_exits()) return 4;
  puts("ready");
  fflush(stdout);
  while (getchar() != EOF) {
  }
  return 0;
}
