/* GMime 3 doing the component's jobs, as a peer for the benchmarks:
 *   split OUTDIR MSG...            every leaf part decoded into OUTDIR/<n>/
 *   compose OUT TEXTFILE ATTACH... multipart/mixed, text quoted-printable,
 *                                  attachments base64
 * Prints "ok N" like tavrel-bench. */
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Runs one GMime job per process: main picks the subcommand and passes on the arguments after it.
   Splitting parses each message, then walks its body with save_part, which writes one file per
   leaf. The walk's callback returns nothing, so a failed open or write is recorded in this flag,
   and split checks it after each message. Composing builds the whole message tree first, with
   file_part supplying the parts, and then writes it out in one call. */
static int failed;

/* State handed to save_part through its gpointer. The counter advances only for parts without a
   usable name, so a named part between two unnamed ones leaves them part1 and part2. */
struct walk {
  const char *folder;
  int n;
};

static void save_part(GMimeObject *parent, GMimeObject *part, gpointer data) {
  struct walk *w = data;
  (void)parent;
  /* The walk also visits nested multiparts, which are containers with no content of their own. A
     message without a body arrives here as NULL and is dropped by the same test. */
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  const char *name = g_mime_part_get_filename(GMIME_PART(part));
  char path[4096];
  /* Names come from the message: keep only the last path element. */
  if (name && *name && !strchr(name, '/'))
    snprintf(path, sizeof path, "%s/%s", w->folder, name);
  else
    snprintf(path, sizeof path, "%s/part%d", w->folder, ++w->n);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) { failed = 1; return; }
  GMimeStream *out = g_mime_stream_fs_new(fd);
  /* Writing the wrapper undoes the transfer encoding, so base64 or quoted-printable parts land as
     decoded bytes. */
  if (g_mime_data_wrapper_write_to_stream(content, out) < 0) failed = 1;
  /* No g_mime_stream_flush: on a file stream it is an fsync, which the
   * component never does, so the rows would time the disk. Unref closes. */
  g_object_unref(out);
}

static int split(int argc, char **argv) {
  const char *base = argv[0];
  /* The result is ignored so that an existing folder is accepted. If the folder is really missing,
     opening a part's file fails later. */
  mkdir(base, 0755);
  for (int i = 1; i < argc; ++i) {
    char folder[4096];
    snprintf(folder, sizeof folder, "%s/%d", base, i);
    mkdir(folder, 0755);
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) { perror(argv[i]); return 1; }
    /* The mmap stream is the fastest input GMime's documentation offers. */
    GMimeStream *stream = g_mime_stream_mmap_new(fd, PROT_READ, MAP_PRIVATE);
    /* An empty file, for one, cannot be mapped, so plain reads take over on the same descriptor. */
    if (!stream) stream = g_mime_stream_fs_new(fd);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
    /* Only this function's references go here. The message holds whatever it still needs of the
       stream until it is released below. */
    g_object_unref(parser);
    g_object_unref(stream);
    if (!message) { fprintf(stderr, "gmime-bench: cannot parse %s\n", argv[i]); return 1; }
    struct walk w = {folder, 0};
    GMimeObject *body = g_mime_message_get_mime_part(message);
    if (GMIME_IS_MULTIPART(body))
      g_mime_multipart_foreach(GMIME_MULTIPART(body), save_part, &w);
    else
      save_part(NULL, body, &w);
    g_object_unref(message);
    if (failed) { fprintf(stderr, "gmime-bench: write failed\n"); return 1; }
  }
  printf("ok %d\n", argc - 1);
  return 0;
}

/* Wraps a file as a part the caller must unref, or returns NULL with errno left by open for
   perror. The wrapper marks the bytes as not yet encoded; the encoding set on the part is applied
   when the message is written. */
static GMimePart *file_part(const char *path, const char *type, const char *subtype,
                            GMimeContentEncoding encoding) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return NULL;
  GMimeStream *stream = g_mime_stream_fs_new(fd);
  GMimeDataWrapper *wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_object_unref(stream);
  GMimePart *part = g_mime_part_new_with_type(type, subtype);
  g_mime_part_set_content(part, wrapper);
  g_object_unref(wrapper);
  g_mime_part_set_content_encoding(part, encoding);
  return part;
}

static int compose(int argc, char **argv) {
  GMimeMessage *message = g_mime_message_new(TRUE);
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, "Sender", "from@bench.test");
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, "Recipient", "to@bench.test");
  g_mime_message_set_subject(message, "Test bench", "windows-1251");
  GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
  GMimePart *text = file_part(argv[1], "text", "plain", GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  if (!text) { perror(argv[1]); return 1; }
  /* This only labels the text; its bytes are not converted. */
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(text), "charset", "windows-1251");
  g_mime_multipart_add(mixed, GMIME_OBJECT(text));
  g_object_unref(text);
  for (int i = 2; i < argc; ++i) {
    GMimePart *attachment = file_part(argv[i], "application", "octet-stream", GMIME_CONTENT_ENCODING_BASE64);
    if (!attachment) { perror(argv[i]); return 1; }
    const char *slash = strrchr(argv[i], '/');
    g_mime_part_set_filename(attachment, slash ? slash + 1 : argv[i]);
    g_mime_multipart_add(mixed, GMIME_OBJECT(attachment));
    g_object_unref(attachment);
  }
  g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
  g_object_unref(mixed);
  /* Opened after every input, so a missing attachment leaves an existing output file untouched. */
  int fd = open(argv[0], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) { perror(argv[0]); return 1; }
  GMimeStream *out = g_mime_stream_fs_new(fd);
  GMimeFormatOptions *options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message), options, out);
  g_mime_format_options_free(options);
  g_object_unref(out);
  g_object_unref(message);
  if (written < 0) return 1;
  printf("ok 1\n");
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: gmime-bench split OUTDIR MSG... | compose OUT TEXTFILE ATTACH...\n");
    return 2;
  }
  g_mime_init();
  int rc = 2;
  /* After the shift, argv[0] is the output path and inputs start at index 1, which is why split's
     first message goes to folder 1. */
  if (strcmp(argv[1], "split") == 0) rc = split(argc - 2, argv + 2);
  else if (strcmp(argv[1], "compose") == 0) rc = compose(argc - 2, argv + 2);
  g_mime_shutdown();
  return rc;
}
