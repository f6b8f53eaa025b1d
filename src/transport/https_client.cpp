// One request per connection ("Connection: close"), so an answer without
// a length simply ends with the stream. The request holds the refresh
// token and the client secret: it is wiped once sent.
#include "transport/https_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "platform/socket.h"
#include "platform/tls.h"
#include "transport/http_response.h"
#include "transport/limits.h"
#include "transport/secrets.h"

namespace tavrel::transport {
namespace {

using Clock = std::chrono::steady_clock;

// Five digits fit easily in 32 bits, so the range check comes after the loop. Leading zeros pass
// ("00443" is 443), and port is written only on success.
bool ParsePort(std::string_view digits, std::uint16_t& port) {
  if (digits.empty() || digits.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// A weak certificate is reported as an untrusted one, and results without a case of their own
// count as no connection.
HttpsFault FaultOf(platform::TlsResult result) {
  switch (result) {
    case platform::TlsResult::Ok: return HttpsFault::None;
    case platform::TlsResult::Untrusted: return HttpsFault::CertUntrusted;
    case platform::TlsResult::Expired: return HttpsFault::CertExpired;
    case platform::TlsResult::WrongName: return HttpsFault::CertWrongName;
    case platform::TlsResult::Weak: return HttpsFault::CertUntrusted;
    case platform::TlsResult::CaUnreadable: return HttpsFault::CaUnreadable;
    default: return HttpsFault::Unreachable;
  }
}

// Puts back the brackets that ParseHttpsUrl took off and leaves out the default port: "::1" with
// port 8443 gives "[::1]:8443", while "a.example" with 443 stays as it is.
std::string HostField(const HttpsUrl& url) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  if (url.port != 443) host += ":" + std::to_string(url.port);
  return host;
}

}  // namespace

// Cuts the text into host, port and target by position. out is reset first, but on false it may be
// partly filled and must not be used.
bool ParseHttpsUrl(std::string_view url, HttpsUrl& out) {
  out = HttpsUrl{};
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if ((url[i] | (i < 5 ? 0x20 : 0)) != kScheme[i]) return false;
  url.remove_prefix(kScheme.size());
  // This also keeps CR and LF out of the request line and the Host field that PostForm builds from
  // these parts. A host name with letters beyond ASCII is refused.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || c == '#')
      return false;
  const std::size_t slash = url.find_first_of("/?");
  std::string_view authority = url.substr(0, slash);
  std::string_view target = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    out.host.assign(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority.front() != ':') return false;
      port = authority.substr(1);
      if (port.empty()) return false;
    }
  } else {
    // An IPv6 address without brackets fails, because the first colon ends the host and what
    // follows is no port number.
    const std::size_t colon = authority.find(':');
    out.host.assign(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (out.host.empty() || out.host.size() > detail::kMaxHostNameBytes) return false;
  // Without a port in the text, out.port keeps the 443 it was reset to.
  if (!port.empty() && !ParsePort(port, out.port)) return false;
  out.target = target.empty() ? "/" : std::string(target);
  if (out.target.front() == '?') out.target.insert(0, "/");
  return true;
}

// Connects, starts TLS, sends, then feeds each receive to the reader until it leaves More. None
// means that a whole answer was read, whatever its status, so the caller still has to look at
// answer.status.
HttpsFault PostForm(const HttpsUrl& url, std::string_view form, const std::string& caPath,
                    const HttpsDeadlines& deadlines, SessionLog* log, HttpsAnswer& answer) {
  // After a fault the caller thus finds status 0 and an empty body, not those of an earlier call.
  answer = HttpsAnswer{};
  if (log) log->Event("connect " + url.host + " port " + std::to_string(url.port) + " (token)");
  platform::TcpSocket socket;
  if (!socket.Connect(url.host, url.port, deadlines.connectMs)) {
    if (log) log->Event("no connection");
    return HttpsFault::Unreachable;
  }
  platform::TlsChannel tls;
  const platform::TlsResult handshake = tls.Handshake(socket, url.host, caPath, deadlines.ioMs);
  if (log) log->Event(handshake == platform::TlsResult::Ok ? "TLS started" : "TLS failed");
  if (handshake != platform::TlsResult::Ok) return FaultOf(handshake);

  std::string head = "POST " + url.target + " HTTP/1.1\r\n";
  // Logged while head holds just the request line; the fields added next stay out of the log.
  if (log) log->Sent(head);
  head += "Host: " + HostField(url) +
          "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Accept: application/json\r\nConnection: close\r\nContent-Length: " +
          std::to_string(form.size()) + "\r\n\r\n";
  std::string request = head;
  request.append(form);
  const bool sent = tls.SendAll(request.data(), request.size(), deadlines.ioMs);
  // Comes before the result of the send is looked at, so a failed send leaves no copy here either.
  // The caller's form is not touched.
  detail::Wipe(request);
  if (log) log->Sent("[form: " + std::to_string(form.size()) + " bytes]\r\n");
  if (!sent) {
    tls.Close();
    return HttpsFault::Unreachable;
  }

  HttpResponseReader reader;
  // One deadline for the whole answer, so a server that sends a byte at a time cannot stretch the
  // wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadlines.ioMs);
  std::array<char, detail::kReceiveBytes> buffer;
  HttpResponseReader::State state = HttpResponseReader::State::More;
  // Each turn takes one receive; the reader's caps and the deadline end it.
  while (state == HttpResponseReader::State::More) {
    int left = deadlines.ioMs;
    // With ioMs at zero or below there is no deadline here, and the value goes to Receive as it
    // is.
    if (deadlines.ioMs > 0) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (ms <= 0) break;
      left = static_cast<int>(ms);
    }
    const long long got = tls.Receive(buffer.data(), buffer.size(), left);
    // A lost connection and a spent deadline both leave state at More, which the switch below
    // reports as Unreachable.
    if (got < 0) break;
    if (got == 0) {
      state = reader.Finish();
      break;
    }
    state = reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  tls.Close();
  socket.Close();
  // The buffer still holds raw bytes of the answer, which may include tokens.
  std::fill(buffer.begin(), buffer.end(), '\0');
  switch (state) {
    case HttpResponseReader::State::Done: break;
    case HttpResponseReader::State::More:
      if (log) log->Event("no complete answer");
      detail::Wipe(reader.Body());
      return HttpsFault::Unreachable;
    case HttpResponseReader::State::TooLarge:
      if (log) log->Event("answer too large");
      detail::Wipe(reader.Body());
      return HttpsFault::TooLarge;
    case HttpResponseReader::State::Bad:
      if (log) log->Event("not an HTTP answer");
      detail::Wipe(reader.Body());
      return HttpsFault::BadAnswer;
  }
  answer.status = reader.Status();
  // Swapping hands over the storage itself, so no second copy of the body stays behind to be
  // wiped.
  answer.body.swap(reader.Body());
  if (log)
    log->Received("HTTP " + std::to_string(answer.status) + " [body: " +
                  std::to_string(answer.body.size()) + " bytes]\r\n");
  return HttpsFault::None;
}

}  // namespace tavrel::transport
