/* Sanitizer builds only. A confined tool may not start processes, and
 * LeakSanitizer's end-of-run check needs one (its tracer): run confined, the
 * tool skips that check instead of failing. The tools' own suites run them
 * unconfined and keep checking for leaks. */
#include <stdio.h>
#include <string.h>

int __lsan_is_turned_off(void) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return 0;
  char line[256];
  int filtered = 0;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "Seccomp:", 8) == 0) filtered = strstr(line, "2") != NULL;
  }
  fclose(status);
  return filtered;
}
