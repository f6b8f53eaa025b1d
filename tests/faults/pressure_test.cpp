// The component under load as a long-running host puts it there: a batch of
// a thousand messages each way, with the disk sampled while it works; a
// message far larger than a 32-bit host can hold, under a memory limit; a
// server that claims millions of messages; folder names already taken; and
// memory running out at every allocation in turn. Every time the host gets
// a documented answer, and what the component keeps follows one message,
// not the batch.
#include <gtest/gtest.h>
#include "skip.h"
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "fast_server.h"
#include "fault_support.h"
#include "host/addin.h"
#include "host/limits.h"
#include "peers/peers.h"

namespace fs = std::filesystem;

namespace tavrel::testing {
namespace {

const char kPop3[] = "127.0.0.120";
const char kSmtp[] = "127.0.0.121";

std::string WorkFolderOf(Component& c) { return static_cast<host::AddIn*>(c.initDone)->tempPath; }

struct DiskSample {
  std::uintmax_t bytes = 0;
  int rawFiles = 0;       // mes*.tmp: downloads not yet split
  int composedFiles = 0;  // msg*.tmp: messages composed, not yet sent
  int folders = 0;        // msg* folders
};

DiskSample Sample(const std::string& folder) {
  DiskSample s;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The object's mark of ownership is its own, not a working file.
    if (it.depth() == 0 && name == platform::kFolderMarkName) continue;
    if (it->is_regular_file(error)) {
      s.bytes += it->file_size(error);
      if (it.depth() == 0 && name.rfind("mes", 0) == 0) ++s.rawFiles;
      if (it.depth() == 0 && name.rfind("msg", 0) == 0) ++s.composedFiles;
    } else if (it.depth() == 0 && name.rfind("msg", 0) == 0) {
      ++s.folders;
    }
  }
  return s;
}

std::string Subject(std::uint32_t n) { return "message " + std::to_string(n); }

// A small message of about 2 KB, numbered in its subject.
ServedMessage Small(std::uint32_t n) {
  ServedMessage m;
  m.head = "From: Sender <s@example.org>\r\nSubject: " + Subject(n) +
           "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  m.line = "A line of the body of a message that is neither short nor long.\r\n";
  m.repeat = 30;
  return m;
}

TEST(Pressure, ThousandMessagesEachWayKeepOneMessageFileAtATime) {
  constexpr std::uint32_t kCount = 1000;
  FastMailServer smtp;
  FastMailServer pop;
  TAVREL_START_PEER(smtp.StartSmtp(kSmtp), "the SMTP server");
  TAVREL_START_PEER(pop.StartPop3(kPop3, kCount, Small), "the POP3 server");
  SeededFolder temp;
  TempDirFor env(temp.Path());
  Component c;
  const std::string work = WorkFolderOf(c);
  ASSERT_EQ(work.rfind(temp.Path(), 0), 0u) << work;
  std::vector<DiskSample> samples;
  c.host.onStatus = [&] { samples.push_back(Sample(work)); };

  ASSERT_EQ(Call(c, "ConnectForSending", {kSmtp}).value, 1);
  const std::string text(2000, 't');
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_TRUE(CreateMessage(c, Subject(i), text));
  ASSERT_EQ(c.Call("Send"), S_OK);
  EXPECT_EQ(smtp.Accepted(), kCount);
  ASSERT_EQ(samples.size(), kCount);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Before message i is composed, the one before it is gone already.
    ASSERT_EQ(samples[i].composedFiles, 0) << "at message " << i + 1;
    ASSERT_EQ(samples[i].bytes, 0u) << "at message " << i + 1;
  }
  c.Call("Disconnect");

  samples.clear();
  ASSERT_EQ(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value, 1);
  ASSERT_EQ(Call(c, "SelectMessages").value, 1);
  ASSERT_EQ(samples.size(), kCount);
  const std::uintmax_t perMessage = samples[1].bytes;
  ASSERT_GT(perMessage, Small(1).Size() / 2) << "the first message's folder";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i].rawFiles, 0) << "the download before went once split, at " << i + 1;
    ASSERT_EQ(samples[i].folders, static_cast<int>(i)) << "one folder per message done";
    // The folders alone: about one message's split copy each.
    ASSERT_LE(samples[i].bytes, perMessage * i + perMessage) << "at message " << i + 1;
  }
  for (std::uint32_t n : {1u, 500u, kCount}) {
    ASSERT_EQ(Call(c, "GetMessage").value, 1);
    if (n == 1) {
      EXPECT_EQ(TextOf(c, "SubjectMessage"), Subject(1));
    }
  }
  c.Call("Disconnect");
  EXPECT_EQ(Sample(work).bytes, 0u);
  EXPECT_EQ(Sample(work).folders, 0);
}

// Run in a child process under an address-space limit; the lines it writes
// to the pipe are the failures. A crash is a failure of its own.
template <typename Body>
std::string UnderMemoryLimit(rlim_t bytes, Body body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    const std::string failures = body();
    if (!failures.empty() && write(out[1], failures.data(), failures.size()) < 0) _exit(3);
    _exit(0);
  }
  close(out[1]);
  std::string failures;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) failures.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    failures += "the child died (status " + std::to_string(status) + ")\n";
  return failures;
}

#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_SKIP_UNDER_MEMORY_LIMIT() TAVREL_SKIP_PLATFORM() << "the sanitizer reserves more than the limit"
#else
#define TAVREL_SKIP_UNDER_MEMORY_LIMIT() (void)0
#endif

constexpr rlim_t kLimit = 768u << 20;

// 240 MB of text: held whole once, converted to a BSTR twice its size, this
// is past what the limit leaves; cut at the cap it fits.
TEST(Pressure, TextFarBeyondTheCapIsCutAndTheWholeFileStays) {
  TAVREL_SKIP_UNDER_MEMORY_LIMIT();
  constexpr std::size_t kLines = 3'000'000;
  const std::string line = std::string(78, 'x') + "\r\n";
  FastMailServer pop;
  TAVREL_START_PEER(pop.StartPop3(kPop3, 2, [&](std::uint32_t n) {
                      ServedMessage m = Small(n);
                      if (n == 1) {
                        m.line = line;
                        m.repeat = kLines;
                      }
                      return m;
                    }, 0xFFFFFFFFu, 1),
                    "the POP3 server");
  SeededFolder temp;
  TempDirFor env(temp.Path());
  const std::string failures = UnderMemoryLimit(kLimit, [&] {
    std::string failed;
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failed += what + "\n";
    };
    Component c;
    check(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value == 1, "connect");
    const Outcome selected = Call(c, "SelectMessages");
    check(selected.hr == S_OK && selected.value == 1, "SelectMessages: " + std::to_string(selected.hr));
    check(c.TakeReports().empty(), "reports");
    check(Call(c, "GetMessage").value == 1, "first message");
    {
      Var text;
      check(c.Get("TextMessage", text) == S_OK && text.v.vt == VT_BSTR, "TextMessage read");
      const std::size_t length = text.v.vt == VT_BSTR ? SysStringLen(text.v.bstrVal) : 0;
      check(length == host::limits::kMaxStoredText,
            "TextMessage cut at the cap: " + std::to_string(length));
    }
    // The whole text stays in the message's folder.
    std::uintmax_t largest = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(WorkFolderOf(c), error), end; !error && it != end;
         it.increment(error))
      if (it->is_regular_file(error)) largest = std::max(largest, it->file_size(error));
    check(largest >= kLines * (line.size() - 2), "the full text file: " + std::to_string(largest));
    check(Call(c, "GetMessage").value == 1, "second message");
    check(TextOf(c, "SubjectMessage") == Subject(2), "second subject");
    c.Call("Disconnect");
    return failed;
  });
  EXPECT_EQ(failures, "");
}

// A count from STAT is a claim, not a reason to allocate: five million
// records up front would not fit the limit; records come as messages do.
TEST(Pressure, CountFromStatIsNotAllocatedUpFront) {
  TAVREL_SKIP_UNDER_MEMORY_LIMIT();
  FastMailServer pop;
  TAVREL_START_PEER(pop.StartPop3(kPop3, 5'000'000, Small, 3, 1), "the POP3 server");
  SeededFolder temp;
  TempDirFor env(temp.Path());
  const std::string failures = UnderMemoryLimit(kLimit, [&] {
    Component c;
    if (Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value != 1) return std::string("connect\n");
    const Outcome selected = Call(c, "SelectMessages");
    // The fourth RETR is refused: the server lied, and the call fails as a
    // failed retrieval does.
    std::string failed;
    if (selected.hr != E_FAIL) failed += "SelectMessages did not fail\n";
    if (c.TakeReports() != std::vector<std::string>{kCannotReceive}) failed += "reports\n";
    return failed;
  });
  EXPECT_EQ(failures, "");
  EXPECT_EQ(pop.Retrieved(), 3u) << "three messages came before the refusal";
  EXPECT_EQ(pop.Refused(), 1u);
}

// Every 16-bit name of a message folder is taken already (left by crashed
// runs, or by attachments held open at Disconnect): the download takes
// other names, and the planted folders stay as they were.
TEST(Pressure, TakenFolderNamesArePassedOver) {
  FastMailServer pop;
  TAVREL_START_PEER(pop.StartPop3(kPop3, 5, Small), "the POP3 server");
  SeededFolder temp;
  TempDirFor env(temp.Path());
  Component c;
  const std::string work = WorkFolderOf(c);
  char name[16];
  for (unsigned n = 0; n <= 0xFFFF; ++n) {
    std::snprintf(name, sizeof name, "msg%04X", n);
    ASSERT_EQ(mkdir((work + name).c_str(), 0700), 0) << name;
  }
  ASSERT_EQ(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value, 1);
  ASSERT_EQ(Call(c, "SelectMessages").value, 1);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
  for (std::uint32_t n = 1; n <= 5; ++n) {
    ASSERT_EQ(Call(c, "GetMessage").value, 1);
    EXPECT_EQ(TextOf(c, "SubjectMessage"), Subject(n));
  }
  c.Call("Disconnect");
  EXPECT_EQ(Sample(work).folders, 0x10000) << "the planted folders, and no other";
}

// On Linux the component's files live in a folder of its own, which no
// other user can enter or foresee, and which goes with Done.
TEST(Pressure, WorkFolderIsPrivateAndGoesWithDone) {
  SeededFolder temp;
  TempDirFor env(temp.Path());
  auto c = std::make_unique<Component>();
  const std::string work = WorkFolderOf(*c);
  ASSERT_EQ(work.rfind(temp.Path() + "tavrel-", 0), 0u) << work;
  struct stat st {};
  ASSERT_EQ(stat(work.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  auto other = std::make_unique<Component>();
  EXPECT_NE(WorkFolderOf(*other), work) << "one folder per object";
  other.reset();
  c.reset();
  EXPECT_FALSE(fs::exists(work));
}

// A cleaner of the temporary directory takes the object's folder while it
// lives: the next download and the next large send make a new one and work.
TEST(Pressure, WorkFolderRemovedByACleanerIsMadeAgain) {
  FastMailServer pop;
  FastMailServer smtp;
  TAVREL_START_PEER(pop.StartPop3(kPop3, 3, Small), "the POP3 server");
  TAVREL_START_PEER(smtp.StartSmtp(kSmtp), "the SMTP server");
  SeededFolder temp;
  TempDirFor env(temp.Path());
  Component c;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(WorkFolderOf(c));
    ASSERT_EQ(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value, 1);
    EXPECT_EQ(Call(c, "SelectMessages").value, 1);
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
    ASSERT_EQ(Call(c, "GetMessage").value, 1);
    EXPECT_EQ(TextOf(c, "SubjectMessage"), Subject(1));
    c.Call("Disconnect");

    fs::remove_all(WorkFolderOf(c));
    ASSERT_EQ(Call(c, "ConnectForSending", {kSmtp}).value, 1);
    const std::size_t before = smtp.Accepted();
    ASSERT_TRUE(CreateMessage(c, "large", std::string(host::limits::kMaxComposedInMemory + 4096, 'x')));
    EXPECT_EQ(c.Call("Send"), S_OK);
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
    EXPECT_EQ(smtp.Accepted(), before + 1);
    c.Call("Disconnect");
  }
  const std::string work = WorkFolderOf(c);
  EXPECT_TRUE(fs::is_directory(work));
  c.initDone->Done();
  EXPECT_FALSE(fs::exists(work));
}

// Memory runs out at the Nth allocation of a call, for every N until the
// call no longer meets the failure: the host sees the call succeed, or fail
// with its documented report, never an exception; what the failure leaves
// is cleaned up, and the object works afterwards.
TEST(Pressure, MemoryRunningOutAnywhereGivesADocumentedFailure) {
  if (!CanFailAllocations()) TAVREL_SKIP_PLATFORM() << "the sanitizer keeps operator new to itself";
  FastMailServer pop;
  FastMailServer smtp;
  TAVREL_START_PEER(pop.StartPop3(kPop3, 2, Small), "the POP3 server");
  TAVREL_START_PEER(smtp.StartSmtp(kSmtp), "the SMTP server");
  SeededFolder temp;
  TempDirFor env(temp.Path());
  Component c;
  const std::string work = WorkFolderOf(c);
  const long select = c.Method("SelectMessages");
  const long send = c.Method("Send");
  struct Row {
    const char* what;
    long method;
    const char* report;
  } rows[] = {{"SelectMessages", select, kCannotReceive}, {"Send", send, kCannotSend}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int failures = 0;
    int keptInStep = 0;
    for (long n = 0;; ++n) {
      if (row.method == select) {
        ASSERT_EQ(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value, 1);
      } else {
        ASSERT_EQ(Call(c, "ConnectForSending", {kSmtp}).value, 1);
        ASSERT_TRUE(CreateMessage(c, "first", "text of the first"));
        ASSERT_TRUE(CreateMessage(c, "second", "text of the second"));
      }
      c.TakeReports();
      VARIANT result;
      VariantInit(&result);
      FailAllocationAfter(n);
      const HRESULT hr = c.ext->CallAsFunc(row.method, &result, nullptr);
      const bool struck = StopFailingAllocations();
      VariantClear(&result);
      const std::vector<std::string> reports = c.TakeReports();
      if (!struck) {
        ASSERT_EQ(hr, S_OK) << "without a failure";
        EXPECT_EQ(reports, std::vector<std::string>{});
        c.Call("Disconnect");
        break;
      }
      if (hr == E_FAIL) {
        ++failures;
        // The report itself may be what ran out of memory.
        EXPECT_LE(reports.size(), 1u) << "at allocation " << n;
        if (!reports.empty()) {
          EXPECT_EQ(reports[0], row.report) << "at allocation " << n;
        }
      } else {
        ASSERT_EQ(hr, S_OK) << "at allocation " << n;
      }
      // A failure of ours that keeps the connection leaves it in step, with
      // the rest of the replies read (the next RETR may have gone early):
      // the same mailbox comes whole again over it.
      if (row.method == select && hr == E_FAIL &&
          static_cast<host::AddIn*>(c.initDone)->mode == host::kModeReceiving) {
        EXPECT_EQ(Call(c, "SelectMessages").value, 1) << "at allocation " << n;
        EXPECT_EQ(c.TakeReports(), std::vector<std::string>{}) << "at allocation " << n;
        EXPECT_EQ(Call(c, "GetMessage").value, 1) << "at allocation " << n;
        EXPECT_EQ(TextOf(c, "SubjectMessage"), Subject(1)) << "at allocation " << n;
        ++keptInStep;
      }
      c.Call("Disconnect");
      const DiskSample left = Sample(work);
      if (left.bytes + left.folders + left.rawFiles != 0) {
        std::string names;
        for (const auto& entry : fs::recursive_directory_iterator(work))
          names += " " + entry.path().string().substr(work.size());
        FAIL() << "left behind at allocation " << n << ":" << names;
      }
    }
    EXPECT_GT(failures, 0) << "some allocation must have mattered";
    if (row.method == select) {
      EXPECT_GT(keptInStep, 0) << "some failures must have been ours, keeping the connection";
    }
  }
  // And the object still works.
  ASSERT_EQ(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value, 1);
  EXPECT_EQ(Call(c, "SelectMessages").value, 1);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrel::testing
