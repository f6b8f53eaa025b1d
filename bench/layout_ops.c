/* The file operations of a split's output tree and nothing else, to show
 * the floor that the host's folder layout sets for any splitter:
 *   layout-ops PLAN OUTDIR MSG...
 * PLAN has one line per entry, in tree order, relative to OUTDIR:
 *   d N              message folder N: MSG number N is read whole first
 *   d PATH           a folder
 *   f SIZE PATH      a file of SIZE bytes, created exclusively
 * (PATH is the rest of the line)
 * No parsing, no decoding: what is left of a splitter's time above this
 * program's is its own work. Prints "ok N" (entries made). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char data[1 << 20];

static int fail(const char *what, const char *path) {
  fprintf(stderr, "layout-ops: %s %s\n", what, path);
  return 1;
}

/* Opened, looked at and read to its end, as a splitter reads its input. */
static int read_input(const char *path) {
  int f = open(path, O_RDONLY);
  struct stat st;
  if (f < 0 || fstat(f, &st) != 0) return -1;
  ssize_t got;
  while ((got = read(f, data, sizeof data)) > 0) {
  }
  close(f);
  return got < 0 ? -1 : 0;
}

static int write_file(const char *path, long size) {
  int f = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (f < 0) return -1;
  while (size > 0) {
    size_t n = size > (long)sizeof data ? sizeof data : (size_t)size;
    if (write(f, data, n) != (ssize_t)n) {
      close(f);
      return -1;
    }
    size -= (long)n;
  }
  return close(f);
}

int main(int argc, char **argv) {
  if (argc < 3) return fail("usage: layout-ops PLAN OUTDIR MSG...", "");
  FILE *plan = fopen(argv[1], "r");
  if (!plan) return fail("cannot read", argv[1]);
  char line[4096], path[8192];
  long made = 0;
  while (fgets(line, sizeof line, plan)) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0') continue;
    char *rel = line + 2, *end;
    if (line[0] == 'd' && line[1] == ' ') {
      long n = strtol(rel, &end, 10);
      if (*end == '\0' && n >= 1) {
        if (n + 2 >= argc) return fail("no input for folder", rel);
        if (read_input(argv[n + 2]) != 0) return fail("cannot read", argv[n + 2]);
      }
      snprintf(path, sizeof path, "%s/%s", argv[2], rel);
      if (mkdir(path, 0777) != 0) return fail("cannot make", path);
    } else if (line[0] == 'f' && line[1] == ' ') {
      long size = strtol(rel, &end, 10);
      if (*end != ' ' || size < 0) return fail("bad plan line", line);
      snprintf(path, sizeof path, "%s/%s", argv[2], end + 1);
      if (write_file(path, size) != 0) return fail("cannot write", path);
    } else {
      return fail("bad plan line", line);
    }
    ++made;
  }
  fclose(plan);
  printf("ok %ld\n", made);
  return 0;
}
