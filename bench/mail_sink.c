/* An SMTP server that does as little as a server can, so that a client's
 * rows against it show the client and not the server:
 *   mail-sink ADDR PORT LOGFILE [CERT KEY]   (with CERT and KEY: implicit TLS)
 * One connection at a time, any number in a row; every message's data is
 * read, dot-stuffing undone, hashed and dropped, and "<size> <sha1>" is
 * appended to LOGFILE, the format of the Python count sink. Runs until
 * killed. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

static int conn = -1;
static SSL *tls;
static char *buf;
static size_t have, cap = 4 << 20;

static int put(const char *text) {
  size_t n = strlen(text);
  if (tls) return SSL_write(tls, text, (int)n) == (int)n ? 0 : -1;
  while (n > 0) {
    ssize_t w = send(conn, text, n, MSG_NOSIGNAL);
    if (w <= 0) return -1;
    text += w;
    n -= (size_t)w;
  }
  return 0;
}

static int more(void) {
  if (cap - have < (1 << 20)) {
    cap *= 2;
    buf = realloc(buf, cap);
    if (!buf) return -1;
  }
  long r = tls ? SSL_read(tls, buf + have, (int)(cap - have)) : recv(conn, buf + have, cap - have, 0);
  if (r <= 0) return -1;
  have += (size_t)r;
  return 0;
}

static void consume(size_t n) {
  memmove(buf, buf + n, have - n);
  have -= n;
}

/* The length of the next line with its LF, or -1 when the peer is gone. */
static long line(void) {
  for (;;) {
    char *e = memchr(buf, '\n', have);
    if (e) return e - buf + 1;
    if (more() != 0) return -1;
  }
}

/* The data up to the end line: runs of lines that start with no period are
 * hashed in one piece; only a period-led line is looked at alone. */
static int data(FILE *log) {
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha1(), NULL);
  unsigned long long size = 0;
  int bol = 1, done = 0;
  while (!done) {
    size_t at = 0;
    while (at < have) {
      if (bol && buf[at] == '.') {
        char *e = memchr(buf + at, '\n', have - at);
        if (!e) break; /* the rest of this line has not come yet */
        size_t end = (size_t)(e - buf) + 1;
        if (end - at == 3 && buf[at + 1] == '\r') {
          at = end;
          done = 1;
          break;
        }
        EVP_DigestUpdate(md, buf + at + 1, end - at - 1);
        size += end - at - 1;
        at = end;
        continue;
      }
      /* Up to the next period-led line, or the last LF received. */
      char *dot = memmem(buf + at, have - at, "\n.", 2);
      size_t end;
      if (dot) {
        end = (size_t)(dot - buf) + 1;
      } else {
        char *lf = memrchr(buf + at, '\n', have - at);
        if (!lf) {
          /* A line longer than the buffer: hash what is there. */
          end = have;
        } else {
          end = (size_t)(lf - buf) + 1;
        }
      }
      EVP_DigestUpdate(md, buf + at, end - at);
      size += end - at;
      bol = buf[end - 1] == '\n';
      at = end;
      if (!dot && end == have) break;
    }
    consume(at);
    if (!done && more() != 0) {
      EVP_MD_CTX_free(md);
      return -1;
    }
  }
  unsigned char digest[20];
  EVP_DigestFinal_ex(md, digest, NULL);
  EVP_MD_CTX_free(md);
  fprintf(log, "%llu ", size);
  for (int i = 0; i < 20; ++i) fprintf(log, "%02x", digest[i]);
  fprintf(log, "\n");
  fflush(log);
  return put("250 2.0.0 Ok\r\n");
}

static void session(FILE *log) {
  have = 0;
  if (put("220 sink ESMTP\r\n")) return;
  for (;;) {
    long n = line();
    if (n < 0) return;
    char verb[5] = {0};
    memcpy(verb, buf, n >= 4 ? 4 : (size_t)n);
    consume((size_t)n);
    int rc;
    if (!strcasecmp(verb, "EHLO")) rc = put("250-sink\r\n250-8BITMIME\r\n250 SIZE 1073741824\r\n");
    else if (!strcasecmp(verb, "DATA")) rc = put("354 go ahead\r\n") || data(log);
    else if (!strcasecmp(verb, "QUIT")) {
      put("221 bye\r\n");
      return;
    } else rc = put("250 Ok\r\n");
    if (rc) return;
  }
}

int main(int argc, char **argv) {
  if (argc != 4 && argc != 6) {
    fprintf(stderr, "usage: mail-sink ADDR PORT LOGFILE [CERT KEY]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  FILE *log = fopen(argv[3], "a");
  buf = malloc(cap);
  if (!log || !buf) return 1;
  SSL_CTX *ctx = NULL;
  if (argc == 6) {
    ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, argv[4]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, argv[5], SSL_FILETYPE_PEM) != 1) {
      ERR_print_errors_fp(stderr);
      return 1;
    }
  }
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[2]));
  if (inet_pton(AF_INET, argv[1], &a.sin_addr) != 1) return 1;
  int s = socket(AF_INET, SOCK_STREAM, 0), one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(s, (struct sockaddr *)&a, sizeof a) != 0 || listen(s, 16) != 0) {
    perror("mail-sink");
    return 1;
  }
  for (;;) {
    conn = accept(s, NULL, NULL);
    if (conn < 0) continue;
    setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (ctx) {
      tls = SSL_new(ctx);
      SSL_set_fd(tls, conn);
      if (SSL_accept(tls) == 1) session(log);
      SSL_shutdown(tls);
      SSL_free(tls);
      tls = NULL;
    } else {
      session(log);
    }
    close(conn);
  }
}
