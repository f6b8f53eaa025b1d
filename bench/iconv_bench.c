/* Reference converters over a whole file, in the same 1 MB blocks as
 * tavrel-bench convert:
 *   iconv-bench iconv FROM TO IN OUT   glibc iconv(3)
 *   iconv-bench table IN OUT           a plain 256-byte lookup table,
 *                                      windows-1251 to KOI8-R, the limit
 *                                      a table conversion can reach */
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BLOCK (1 << 20)

static int by_iconv(const char *from, const char *to, FILE *in, FILE *out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) { perror("iconv_open"); return 1; }
  static char src[BLOCK + 8] __attribute__((aligned(64))), dst[4 * BLOCK] __attribute__((aligned(64)));
  size_t held = 0, total = 0;
  for (;;) {
    size_t got = fread(src + held, 1, BLOCK, in);
    if (got == 0 && held == 0) break;
    total += got;
    char *ip = src, *op = dst;
    size_t il = held + got, ol = sizeof dst;
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 && errno != EINVAL) {
      perror("iconv");
      return 1;
    }
    fwrite(dst, 1, (size_t)(op - dst), out);
    if (got == 0) break;
    memmove(src, ip, il); /* a sequence cut at the block end */
    held = il;
  }
  iconv_close(cd);
  printf("ok %zu\n", total);
  return 0;
}

static int by_table(FILE *in, FILE *out) {
  /* The table is built once from iconv, so it is the same mapping. */
  unsigned char table[256];
  iconv_t cd = iconv_open("KOI8-R", "WINDOWS-1251");
  for (int b = 0; b < 256; ++b) {
    char s = (char)b, d = ' ';
    char *ip = &s, *op = &d;
    size_t il = 1, ol = 1;
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) d = ' ';
    table[b] = (unsigned char)d;
  }
  iconv_close(cd);
  /* On a 64-byte line, as the component's row has its buffer. */
  static unsigned char buf[BLOCK] __attribute__((aligned(64)));
  size_t got, total = 0;
  while ((got = fread(buf, 1, BLOCK, in)) > 0) {
    for (size_t i = 0; i < got; ++i) buf[i] = table[buf[i]];
    fwrite(buf, 1, got, out);
    total += got;
  }
  printf("ok %zu\n", total);
  return 0;
}

int main(int argc, char **argv) {
  int is_iconv = argc == 6 && strcmp(argv[1], "iconv") == 0;
  int is_table = argc == 4 && strcmp(argv[1], "table") == 0;
  if (!is_iconv && !is_table) {
    fprintf(stderr, "usage: iconv-bench iconv FROM TO IN OUT | table IN OUT\n");
    return 2;
  }
  FILE *in = fopen(argv[argc - 2], "rb"), *out = fopen(argv[argc - 1], "wb");
  if (!in || !out) { perror("open"); return 1; }
  int rc = is_iconv ? by_iconv(argv[2], argv[3], in, out) : by_table(in, out);
  fclose(in);
  if (fclose(out) != 0) return 1;
  return rc;
}
