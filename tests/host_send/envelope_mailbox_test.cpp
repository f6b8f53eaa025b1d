// The envelope mailbox cut out of a recipient or sender line.
#include <gtest/gtest.h>

#include <string>

#include "host/send_address.h"

namespace tavrel::host {
namespace {

// Runs EnvelopeMailbox over a table of address lines and checks both its verdict and its output
// string. The mailbox column counts only when ok is true; rows that must fail leave it empty and
// it is not compared.
struct Row {
  const char* line;
  bool ok;
  const char* mailbox;
};

TEST(EnvelopeMailbox, Table) {
  const Row rows[] = {
      {"Name <a@b.example>", true, "<a@b.example>"},
      {"Name<a@b.example>", true, "<a@b.example>"},
      {"<a@b.example>", true, "<a@b.example>"},
      {"<a@b.example> trailer <c@d>", true, "<a@b.example>"},
      {"x <a@b> y>", true, "<a@b>"},
      {"a@b.example", true, "<a@b.example>"},
      {"<>", false, ""},
      {"<a@b.example NOTIFY=NEVER>", false, ""},
      {"A <a@b.example>, B <c@d.example>", false, ""},
      {"Name <a@b.example", false, ""},
      {"Name a@b.example>", false, ""},
      {"a> <b", false, ""},
      {"Name <a@b.example>\r\nBcc: c@d", false, ""},
      {"Name\n<a@b.example>", false, ""},
      {"Name <a@b.example>\r", false, ""},
      {"", false, ""},
  };
  for (const Row& row : rows) {
    // The marker proves that a refused line leaves the caller's string alone: for "<>" the call
    // returns false and mailbox must still read "untouched".
    std::string mailbox = "untouched";
    EXPECT_EQ(EnvelopeMailbox(row.line, mailbox), row.ok) << row.line;
    EXPECT_EQ(mailbox, row.ok ? std::string(row.mailbox) : std::string("untouched")) << row.line;
  }
}

}  // namespace
}  // namespace tavrel::host
