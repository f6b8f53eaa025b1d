// Real and scripted mail servers for tests, started as child processes on a
// loopback address and stopped (SIGTERM, then SIGKILL) when the object dies,
// also when a test fails. Linux only: on Windows every Start returns false,
// so callers skip.
//
//   tavrel::peers::SmtpSink smtp;                 // aiosmtpd + smtp_sink.py
//   ASSERT_TRUE(smtp.Start("127.0.0.21", 25));
//   ... smtp.MessageCount(), smtp.Data(1), smtp.Envelope(1), smtp.HeloLog()
//
//   tavrel::peers::Pop3Server pop;                // Dovecot via dovecot.py
//   ASSERT_TRUE(pop.Start("127.0.0.22", 110, "tester", "secret", {"msg 1", "msg 2"}));
//   ... pop.MaildirFileCount()
//
//   tavrel::peers::FaultServer fault;             // fault_server.py
//   ASSERT_TRUE(fault.Start("127.0.0.23", 25, "send 220 hi\\r\\n\nrecv\n"));
//   ... fault.Received(1)   // bytes of connection 1, once it has ended
//
// Link tavrel_test_peers; the Python scripts are found through the
// TAVREL_SOURCE_DIR environment variable that tavrel_test sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::peers {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object dies.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A child process with its output in a log file.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // argv[0] is looked up on PATH; env entries are "NAME=value" additions.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputPath);
  bool Running();
  void Stop();

 private:
  long pid_ = -1;
};

// Waits until a TCP socket listens on address:port (read from the kernel's
// table, so no connection is spent) or the process has died.
bool WaitForListener(PeerProcess& process, const std::string& address, std::uint16_t port,
                     int timeoutMs);

std::string PeersDir();
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& data);
bool WaitForFile(const std::string& path, int timeoutMs);

class SmtpSink {
 public:
  bool Start(const std::string& address, std::uint16_t port);
  void Stop() { process_.Stop(); }
  int MessageCount() const;
  std::string Data(int n) const;      // the n-th message as stored, from 1
  std::string Envelope(int n) const;  // its JSON: helo, mail_from, rcpt_tos
  std::string HeloLog() const;        // one HELO/EHLO name per line
  std::string ServerLog() const;

 private:
  TempFolder folder_;
  PeerProcess process_;
};

class Pop3Server {
 public:
  bool Start(const std::string& address, std::uint16_t port, const std::string& user,
             const std::string& password, const std::vector<std::string>& messages);
  // With TLS: STLS on port (USER refused before it), implicit TLS on
  // pop3sPort when it is not 0.
  bool StartTls(const std::string& address, std::uint16_t port, std::uint16_t pop3sPort,
                const std::string& cert, const std::string& key, const std::string& user,
                const std::string& password, const std::vector<std::string>& messages);
  void Stop() { process_.Stop(); }
  int MaildirFileCount() const;  // files in cur/ and new/
  std::string ServerLog() const;

 private:
  bool StartWith(const std::string& address, std::uint16_t port, const std::string& user,
                 const std::string& password, const std::vector<std::string>& messages,
                 const std::vector<std::string>& extra);

  TempFolder folder_;
  PeerProcess process_;
  std::string maildir_;
};

// Dovecot over IMAP (dovecot.py): STARTTLS on imapPort, implicit TLS on
// imapsPort (either may be 0), POP3 off unless pop3Port is given.
class ImapServer {
 public:
  struct Put {
    std::string folder;  // "INBOX" or levels joined by "/", UTF-8
    std::string flags;   // Maildir flags: "S" seen, "" not
    std::string message;
  };
  bool Start(const std::string& address, std::uint16_t imapPort, std::uint16_t imapsPort,
             const std::string& cert, const std::string& key, const std::string& user,
             const std::string& password, const std::vector<Put>& messages,
             const std::vector<std::string>& extra = {});
  void Stop() { process_.Stop(); }
  // The Maildir file names of a folder (cur and new), sorted; the flags
  // follow ":2," in each.
  std::vector<std::string> Files(const std::string& folder) const;
  // The Maildir folder on disk, for tests that change it between runs.
  std::string FolderPath(const std::string& folder) const;
  std::string ServerLog() const;

 private:
  TempFolder folder_;
  PeerProcess process_;
  std::string maildir_;
};

// A test PKI made by make_pki.sh in a folder of its own: Ca() ("ca.pem",
// also "ca.der"), and for each of good, expired, wrongname, unknownca and
// selfsigned a Cert(name) and a Key(name).
class TestPki {
 public:
  bool Make();
  std::string Ca() const { return folder_.Path() + "/ca.pem"; }
  std::string File(const std::string& name) const { return folder_.Path() + "/" + name; }
  std::string Cert(const std::string& name) const { return File(name + ".pem"); }
  std::string Key(const std::string& name) const { return File(name + ".key"); }

 private:
  TempFolder folder_;
};

// aiosmtpd over TLS (tls_smtp.py): mode "implicit" or "starttls", AUTH
// PLAIN, LOGIN and XOAUTH2 for user/password/token; extra arguments such
// as "--tls10-only" go to the script.
class TlsSmtpServer {
 public:
  bool Start(const std::string& address, std::uint16_t port, const std::string& mode,
             const std::string& cert, const std::string& key,
             const std::vector<std::string>& extra = {});
  void Stop() { process_.Stop(); }
  int MessageCount() const;
  std::string Data(int n) const;
  std::string AuthLog() const;  // "MECHANISM user" per successful login
  std::string ServerLog() const;

 private:
  TempFolder folder_;
  PeerProcess process_;
};

// token_endpoint.py over TLS: the refresh grant answered as Google and
// Microsoft do, and as broken endpoints might, chosen by the path.
class TokenEndpoint {
 public:
  bool Start(const std::string& address, std::uint16_t port, const std::string& cert,
             const std::string& key);
  void Stop() { process_.Stop(); }
  std::string Requests() const;  // one JSON line per request
  std::string ServerLog() const;

 private:
  TempFolder folder_;
  PeerProcess process_;
};

class FaultServer {
 public:
  bool Start(const std::string& address, std::uint16_t port, const std::string& script);
  // With the certificate for the script's "tls" step.
  bool StartTls(const std::string& address, std::uint16_t port, const std::string& script,
                const std::string& cert, const std::string& key);
  void Stop() { process_.Stop(); }
  // What the client sent on connection n (from 1), once that connection has
  // ended; empty with ended false when it does not end within the time.
  std::string Received(int n, int timeoutMs = 5000, bool* ended = nullptr) const;
  // Whether connection n has begun (even if still open).
  bool Accepted(int n) const;

 private:
  TempFolder folder_;
  PeerProcess process_;
};

}  // namespace tavrel::peers
