/* The least a client can do on one connection, to show a server's ceiling:
 *   raw-mail smtp HOST PORT COUNT MSGFILE   the ready message COUNT times,
 *                                           each sent in one write
 *   raw-mail pop3 HOST PORT USER PASS OUTDIR  RETR of every message into
 *                                           OUTDIR/<n>.eml, dot-stuffing undone
 *   raw-mail smtps|pop3s CA ...             the same over implicit TLS
 *                                           (OpenSSL, the chain checked)
 * TCP_NODELAY, large writes and reads. Prints "ok N". */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int sock;
static SSL *tls;
/* The first have bytes are received but not yet consumed, and the next unread byte is at buf[0]. */
static char *buf;
static size_t have, cap = 1 << 20;

static int dial(const char *host, int port) {
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)port);
  /* A TLS row names the host its certificate is for. */
  if (strcmp(host, "localhost") == 0) host = "127.0.0.1";
  if (inet_pton(AF_INET, host, &a.sin_addr) != 1) return -1;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(s, (struct sockaddr *)&a, sizeof a) != 0) return -1;
  return s;
}

static int send_all(const char *p, size_t n) {
  if (tls) return n == 0 || SSL_write(tls, p, (int)n) == (int)n ? 0 : -1;
  while (n > 0) {
    ssize_t w = send(sock, p, n, MSG_NOSIGNAL);
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

static const char *ca_file; /* set: implicit TLS */

static int secure(const char *host) {
  if (!ca_file) return 0;
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx || SSL_CTX_load_verify_locations(ctx, ca_file, NULL) != 1) return -1;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  tls = SSL_new(ctx);
  SSL_set_fd(tls, sock);
  SSL_set_tlsext_host_name(tls, host);
  SSL_set1_host(tls, host);
  return SSL_connect(tls) == 1 ? 0 : -1;
}

static int more(void) {
  if (cap - have < 65536) {
    cap *= 2;
    buf = realloc(buf, cap);
  }
  long r = tls ? SSL_read(tls, buf + have, (int)(cap - have)) : recv(sock, buf + have, cap - have, 0);
  if (r <= 0) return -1;
  have += (size_t)r;
  return 0;
}

static void consume(size_t n) {
  memmove(buf, buf + n, have - n);
  have -= n;
}

/* One line; its length with CR LF, or -1. */
static long line(void) {
  /* The line stays at the front of buf until the caller consumes it: "+OK\r\n" gives 5. */
  for (;;) {
    char *e = memmem(buf, have, "\r\n", 2);
    if (e) return e - buf + 2;
    if (more() != 0) return -1;
  }
}

/* An SMTP reply; its code, or -1. Continuation lines are skipped. */
static int smtp_reply(void) {
  for (;;) {
    long n = line();
    if (n < 0) return -1;
    /* "250-SIZE" goes on and "250 OK" ends the reply. Both values must be taken before consume
       overwrites the line. */
    int last = n >= 4 && buf[3] != '-';
    int code = atoi(buf);
    consume((size_t)n);
    if (last) return code;
  }
}

/* Returns 1 for success, while command returns 0, hence the tests of the form command(text) ||
   !pop_ok(). */
static int pop_ok(void) {
  long n = line();
  if (n < 0) return 0;
  int ok = buf[0] == '+';
  consume((size_t)n);
  return ok;
}

/* The text must bring its own CR LF. */
static int command(const char *text) { return send_all(text, strlen(text)); }

static int smtp(int argc, char **argv) {
  if (argc != 4) return 2;
  FILE *f = fopen(argv[3], "rb");
  if (!f) return 1;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  rewind(f);
  char *raw = malloc((size_t)size + 1);
  if (fread(raw, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);
  /* Stuffed once: leading dots doubled, the end line appended. */
  char *data = malloc((size_t)size * 2 + 8);
  size_t n = 0;
  int bol = 1;
  for (long i = 0; i < size; ++i) {
    if (bol && raw[i] == '.') data[n++] = '.';
    data[n++] = raw[i];
    bol = raw[i] == '\n';
  }
  if (!bol) { data[n++] = '\r'; data[n++] = '\n'; }
  memcpy(data + n, ".\r\n", 3);
  n += 3;
  sock = dial(argv[0], atoi(argv[1]));
  if (sock < 0 || secure(argv[0]) != 0 || smtp_reply() != 220) return 1;
  if (command("HELO bench\r\n") || smtp_reply() != 250) return 1;
  long count = atol(argv[2]), sent = 0;
  for (long i = 0; i < count; ++i) {
    if (command("MAIL FROM:<from@bench.test>\r\n") || smtp_reply() != 250) break;
    if (command("RCPT TO:<to@bench.test>\r\n") || smtp_reply() != 250) break;
    if (command("DATA\r\n") || smtp_reply() != 354) break;
    if (send_all(data, n) || smtp_reply() != 250) break;
    ++sent;
  }
  command("QUIT\r\n");
  smtp_reply();
  printf("ok %ld\n", sent);
  return sent == count ? 0 : 1;
}

static int pop3(int argc, char **argv) {
  if (argc != 5) return 2;
  char text[512];
  sock = dial(argv[0], atoi(argv[1]));
  if (sock < 0 || secure(argv[0]) != 0 || !pop_ok()) return 1;
  snprintf(text, sizeof text, "USER %s\r\n", argv[2]);
  if (command(text) || !pop_ok()) return 1;
  snprintf(text, sizeof text, "PASS %s\r\n", argv[3]);
  if (command(text) || !pop_ok()) return 1;
  if (command("STAT\r\n")) return 1;
  long n = line();
  if (n < 0 || buf[0] != '+') return 1;
  int count = atoi(buf + 4);
  consume((size_t)n);
  int got = 0;
  for (int i = 1; i <= count; ++i) {
    snprintf(text, sizeof text, "RETR %d\r\n", i);
    if (command(text) || !pop_ok()) break;
    snprintf(text, sizeof text, "%s/%d.eml", argv[4], i);
    FILE *out = fopen(text, "wb");
    if (!out) return 1;
    /* Whole lines are written as they come; the end line stops it. */
    int done = 0;
    while (!done) {
      size_t start = 0;
      for (;;) {
        char *e = memmem(buf + start, have - start, "\r\n", 2);
        if (!e) break;
        size_t end = (size_t)(e - buf) + 2;
        if (end - start == 3 && buf[start] == '.') { start = end; done = 1; break; }
        size_t skip = buf[start] == '.' ? 1 : 0;
        fwrite(buf + start + skip, 1, end - start - skip, out);
        start = end;
      }
      consume(start);
      if (!done && more() != 0) { fclose(out); return 1; }
    }
    fclose(out);
    ++got;
  }
  command("QUIT\r\n");
  printf("ok %d\n", got);
  return got == count ? 0 : 1;
}

int main(int argc, char **argv) {
  buf = malloc(cap);
  if (argc > 3 && (strcmp(argv[1], "smtps") == 0 || strcmp(argv[1], "pop3s") == 0)) {
    ca_file = argv[2];
    argv[2] = argv[1][0] == 's' ? "smtp" : "pop3";
    ++argv;
    --argc;
  }
  if (argc > 1 && strcmp(argv[1], "smtp") == 0) return smtp(argc - 2, argv + 2);
  if (argc > 1 && strcmp(argv[1], "pop3") == 0) return pop3(argc - 2, argv + 2);
  fprintf(stderr, "usage: raw-mail [smtps|pop3s CA] | smtp HOST PORT COUNT MSGFILE | pop3 HOST PORT USER PASS OUTDIR\n");
  return 2;
}
