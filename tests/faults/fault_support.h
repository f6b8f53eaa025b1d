// Fault-injection support: the component's temporary directory pointed at a
// folder whose listing can be compared, optionally on a small tmpfs; short
// time-outs for the component's connection; the host calls the fault tests
// repeat; and the quoting of raw bytes into a fault-server script.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "component.h"
#include "skip.h"

// A peer that cannot start is a failure where it should (root binds the mail
// ports) and a skip elsewhere.
#define TAVREL_START_PEER(started, what)                                       \
  do {                                                                          \
    if (!(started)) {                                                           \
      if (!::tavrel::testing::CanBindMailPorts())                               \
        TAVREL_SKIP() << what << " cannot listen on a mail port without root";  \
      FAIL() << what << " did not start";                                      \
    }                                                                           \
  } while (0)

namespace tavrel::testing {

bool CanBindMailPorts();

inline const char kCannotSend[] = "Не удается отправить сообщение";
inline const char kNetwork[] = "Не удается отправить сообщение (Ошибка сетевой подсистемы)!";
inline const char kCannotReceive[] = "Не удается получить сообщения!";
inline const char kCannotDelete[] = "Не удается удалить сообщение (Ошибка сетевой подсистемы)!";
inline const char kFrom[] = "Иван Петров <ivan@example.com>";
inline const char kTo[] = "Мария <maria@example.org>";

// TMPDIR points at folder from construction to destruction. Servers and
// their log folders must exist before, so that they stay outside.
class TempDirFor {
 public:
  explicit TempDirFor(const std::string& folder);
  ~TempDirFor();
  TempDirFor(const TempDirFor&) = delete;
  TempDirFor& operator=(const TempDirFor&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// A fresh folder under base (with its final '/'), seeded with files and a folder named like the
// component's own (msg*.tmp, mes*.tmp, msg*/), which clean-up must not touch
// because the component never registered them. Removed at the end.
class SeededFolder {
 public:
  explicit SeededFolder(const std::string& base = "/tmp/");
  ~SeededFolder();
  SeededFolder(const SeededFolder&) = delete;
  SeededFolder& operator=(const SeededFolder&) = delete;
  const std::string& Path() const { return path_; }  // with the final '/'
  // Every entry below, with the size of each file: "msgC0DE/Text/t.txt 5".
  std::set<std::string> Listing() const;
  // Entries whose names start with "msg" or "mes", directly inside or in a
  // component object's own folder there ("tavrel-xxxxxx/msg1A2B"), that
  // the seed did not put there.
  std::vector<std::string> Leftovers() const;

 private:
  std::string path_;
};

// A tmpfs of the given size mounted over a fresh folder, unmounted at the
// end. Why() says why it could not be mounted (not root, no permission).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }  // with the final '/'

 private:
  std::string folder_;
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

// Time-outs short enough to wait out a silent server within a test.
void UseShortTimeouts(Component& c);

// ConnectForSending or ConnectForReply: the call's HRESULT and value.
struct Outcome {
  HRESULT hr;
  std::int32_t value;  // -999 when not VT_I4
};
Outcome Call(Component& c, const std::string& method, const std::vector<std::string>& args = {});
// A record with sender, recipient, subject and text, plus attachments.
bool CreateMessage(Component& c, const std::string& subject, const std::string& text,
                   const std::vector<std::string>& attachments = {});
// Mode read the only way a host can: with a record current, made for it;
// -1 when no record can be made. The store is emptied again afterwards.
std::int32_t ModeOf(Component& c);
std::string TextOf(Component& c, const char* property);

// TEXT for a "send" step: bytes quoted with the script's escapes.
std::string Quoted(const std::string& bytes);
// A POP3 server's side up to a logged-in session, then STAT answered with
// one message of the given raw text, then RETR 1 answered with it.
std::string Pop3Serving(const std::string& message);
// The SMTP server's side up to a ready connection.
std::string SmtpReady();
std::string Repeat(const std::string& piece, std::size_t times);
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace tavrel::testing
