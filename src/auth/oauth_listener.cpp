/*
 * Runs a one-shot loopback HTTP server on its own thread to catch the browser's sign-in redirect.
 * start_oauth_listener binds a loopback socket and starts listener_thread, which shares a
 * CallbackChannel with the returned OAuthListener. The thread polls in rounds, answers the first
 * complete request for the redirect path with the callback page and sends the parsed outcome, or
 * sends a timeout, cancellation or network error. wait_for_oauth_callback blocks on the channel
 * and consumes the handle, whose destructor raises the shared stop source and joins the thread.
 */
#include "auth/oauth_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "auth/auth_config.h"
#include "auth/oauth_callback_page.h"
#include "base/debug_log.h"
#include "base/decimal_text.h"
#include "base/env_files.h"
#include "base/file_io.h"
#include "base/percent_encoding.h"
#include "base/unicode_case.h"
#include "base/utf8.h"

namespace lumvane::auth {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One value from the listener thread to the waiting flow.
struct CallbackChannel {
  // Reached by the listener thread and the waiting flow through shared_ptr, so it outlives
  // whichever side ends first.
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  std::optional<AuthResult<OAuthCallback>> value;
  // Set by listener_thread on every exit; the waiter checks value before closed, so an outcome
  // sent just before closing is not lost.
  bool closed = false;

  // Fire and forget: a second value, or one nobody waits for, is dropped.
  void send(AuthResult<OAuthCallback> v) {
    std::lock_guard lock(mu);
    if (!value) value.emplace(std::move(v));
    cv.notify_all();
  }
  void close() {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
};

namespace {

// Longest single poll or wait, bounding how late a cancel or the deadline is noticed.
constexpr auto kRound = 500ms;
constexpr std::size_t kMaxOpenConnections = 16;
// A request head larger than this drops its connection without an answer.
constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
constexpr int kPageWriteTimeoutMs = 2000;
// A connection that has not sent its request head by then is dropped, so
// idle connections cannot hold every place while the real callback waits.
constexpr auto kRequestReadTimeout = 5s;

// Rust-style debug quoting for the stderr line: quotes, backslashes and
// control characters escaped.
std::string quoted_for_log(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

bool is_loopback(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    // Any 127.x.y.z address counts, not just 127.0.0.1.
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (addr->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    // An IPv4-mapped address counts when its embedded IPv4 address starts with 127, e.g.
    // ::ffff:127.0.0.1.
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// A listening socket on the first loopback address of `bind` that binds.
std::optional<base::UniqueFd> bind_loopback(const std::string& bind) {
  // Splits at the last colon so IPv6 works: "[::1]:8765" gives host "::1" once the brackets are
  // stripped and port "8765"; "localhost:8765" gives "localhost" and "8765". A text without a
  // colon fails.
  auto colon = bind.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = bind.substr(0, colon);
  std::string port = bind.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  bool saw_other = false;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-loopback results are skipped, never bound; they only cause the log line when nothing
    // loopback bound.
    if (!is_loopback(a->ai_addr)) {
      saw_other = true;
      continue;
    }
    // Non-blocking so recv and accept4 never stall a round; close-on-exec keeps the socket out of
    // child processes.
    base::UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (fd.get() < 0) continue;
    int on = 1;
    // Lets a new sign-in bind while the last answer's connection lingers.
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The first address that both binds and listens is returned; later ones are not tried.
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.get(), 16) == 0) return fd;
  }
  if (saw_other) base::push_debug_log("[oauth] callback bind " + bind + " is not a loopback address; refused");
  return std::nullopt;
}

// Writes the whole answer, giving up after a short while; failures are ignored.
void write_answer(int fd, std::string_view status, std::string_view type, const std::string& body) {
  std::string answer = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
  std::string_view left = answer;
  auto give_up = Clock::now() + std::chrono::milliseconds(kPageWriteTimeoutMs);
  while (!left.empty() && Clock::now() < give_up) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
    if (n > 0) {
      left.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      (void)::poll(&p, 1, 100);
    } else {
      // A hard error returns without the shutdown below; the descriptor's owner still closes it.
      return;
    }
  }
  (void)::shutdown(fd, SHUT_WR);
}

void write_page(int fd, const std::string& html) {
  write_answer(fd, "200 OK", "text/html; charset=utf-8", html);
}

// The path of the redirect address ("/" when it names none).
std::string redirect_path(std::string_view redirect_uri) {
  auto scheme = redirect_uri.find("://");
  std::string_view rest = scheme == std::string_view::npos ? redirect_uri : redirect_uri.substr(scheme + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  std::string_view path = rest.substr(slash);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

struct Connection {
  base::UniqueFd fd;
  std::string head;
  Clock::time_point opened;
};

bool head_complete(const std::string& head) {
  // A bare "\n\n" also ends the head, for clients that send LF line endings.
  return head.find("\r\n\r\n") != std::string::npos || head.find("\n\n") != std::string::npos;
}

// The listener thread's body: rounds of at most 500 ms until a request
// arrives, the deadline passes or the flag is raised. Every way out either
// sends an outcome or closes the channel.
void run_oauth_callback_server(base::UniqueFd listener, const std::shared_ptr<CallbackChannel>& channel,
                               std::stop_token cancel, const std::string& path) {
  const auto deadline = Clock::now() + std::chrono::seconds(oauth_wait_secs());
  std::vector<Connection> open;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return channel->send(AuthError::timeout());
    if (cancel.stop_requested()) return channel->send(AuthError::cancelled());

    std::vector<pollfd> fds{{listener.get(), POLLIN, 0}};
    for (const auto& c : open) fds.push_back({c.fd.get(), POLLIN, 0});
    // The last round is shortened to the time left; ceil keeps a sub-millisecond remainder from
    // rounding down to a 0 ms poll.
    auto wait = std::min<Clock::duration>(kRound, deadline - now);
    int timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return channel->send(AuthError::network_error(std::strerror(errno)));
    }
    // Connections that stay silent too long give up their place.
    std::erase_if(open, [&](const Connection& c) { return Clock::now() - c.opened > kRequestReadTimeout; });
    if (ready == 0) continue;
    // E.g. three connections, one timed out: fds has 4 entries but open only 2, so revents no
    // longer line up by index.
    if (fds.size() != open.size() + 1) continue;  // some were dropped: poll again

    // Read what arrived first, so the connections' indexes still match fds.
    for (std::size_t i = open.size(); i-- > 0;) {
      if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::recv(open[i].fd.get(), buf, sizeof buf, 0);
      if (n > 0) open[i].head.append(buf, static_cast<std::size_t>(n));
      // EAGAIN and EINTR keep the connection for a later round; end of stream or any other error
      // drops it without an answer.
      bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      if (gone || open[i].head.size() > kMaxRequestHeadBytes) {
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (head_complete(open[i].head)) {
        const std::string_view target = request_target(open[i].head);
        // Only the redirect path decides; anything else a browser asks for
        // on the side (an icon, say) is not found and the wait goes on.
        if (target.substr(0, target.find('?')) != path) {
          write_answer(open[i].fd.get(), "404 Not Found", "text/plain; charset=utf-8", "not found");
          open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        // Any complete request for the path ends the listener, even one without code or state: the
        // failure page is shown and the provider error is sent.
        auto outcome = parse_oauth_callback(target);
        write_page(open[i].fd.get(),
                   oauth_callback_page(outcome ? CallbackPage::Success : CallbackPage::Failure));
        return channel->send(std::move(outcome));
      }
    }
    // Accepting after the reads keeps a new connection out of this round's fds indexes.
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        base::UniqueFd accepted(fd);
        // Browsers open spare connections that never send; keep a few, the
        // newest: the callback's own connection is never the one turned away.
        if (open.size() == kMaxOpenConnections) open.erase(open.begin());
        open.push_back({std::move(accepted), {}, Clock::now()});
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED &&
                 errno != EPROTO) {
        return channel->send(AuthError::network_error(std::strerror(errno)));
      }
    }
  }
}

// Sends nothing itself: closes the channel when the body ends, so a waiter
// whose listener died learns of it.
void listener_thread(base::UniqueFd listener, std::shared_ptr<CallbackChannel> channel, std::stop_token cancel,
                     std::string path) {
  pthread_setname_np(pthread_self(), "oauth-listener");
  try {
    run_oauth_callback_server(std::move(listener), channel, cancel, path);
  } catch (const std::exception& e) {
    base::push_debug_log(std::string("[oauth] listener failed: ") + e.what());
  } catch (...) {
    base::push_debug_log("[oauth] listener failed");
  }
  // Runs after every exit, exceptions included, so a waiter never blocks forever on a thread that
  // died.
  channel->close();
}

}  // namespace

OAuthListener::OAuthListener(std::shared_ptr<CallbackChannel> channel, std::string redirect_uri,
                             std::string bind, std::stop_source cancel, std::jthread thread)
    : channel_(std::move(channel)),
      redirect_uri_(std::move(redirect_uri)),
      bind_(std::move(bind)),
      cancel_(std::move(cancel)),
      thread_(std::move(thread)) {}

OAuthListener::~OAuthListener() {
  // Raises the stop source whose token the thread watches; listener_thread does not take the
  // jthread's own stop token, so the jthread's destructor alone would not end the loop.
  cancel_.request_stop();
  if (thread_.joinable()) thread_.join();
}

AuthResult<std::unique_ptr<OAuthListener>> start_oauth_listener(const std::string& bind,
                                                                const std::string& redirect_uri) {
  auto listener = bind_loopback(bind);
  if (!listener) return AuthError::port_busy(bind);
  auto channel = std::make_shared<CallbackChannel>();
  std::stop_source cancel;
  std::jthread thread;
  try {
    thread = std::jthread(&listener_thread, std::move(*listener), channel, cancel.get_token(),
                          redirect_path(redirect_uri));
  } catch (const std::system_error& e) {
    return AuthError::network_error(std::string("could not start the OAuth listener: ") + e.what());
  }
  return std::make_unique<OAuthListener>(std::move(channel), redirect_uri, bind, std::move(cancel),
                                         std::move(thread));
}

AuthResult<OAuthCallback> wait_for_oauth_callback(std::unique_ptr<OAuthListener> listener) {
  const std::stop_token cancel = listener->cancel_.get_token();
  CallbackChannel& channel = *listener->channel_;
  if (cancel.stop_requested()) return AuthError::cancelled();
  std::unique_lock lock(channel.mu);
  for (;;) {
    // The lock is released while waiting and the predicate is rechecked on wake-up, so spurious
    // wake-ups are harmless; a value is preferred to closed when both hold.
    if (channel.cv.wait_for(lock, kRound, [&] { return channel.value.has_value() || channel.closed; })) {
      if (channel.value) return std::move(*channel.value);
      return AuthError::network_error("OAuth listener channel closed");
    }
    // Cancellation is only checked between 500 ms rounds; on return the consumed handle's
    // destructor stops and joins the thread.
    if (cancel.stop_requested()) return AuthError::cancelled();
  }
}

std::uint64_t oauth_wait_secs() {
  auto value = env_setting("LUMVANE_OAUTH_WAIT_SECS");
  if (!value) return kDefaultOAuthWaitSecs;
  auto secs = base::parse_decimal_u64(*value);
  // Zero is rejected with unparsable values, since a zero wait would time out at once.
  if (!secs || *secs == 0) {
    std::fprintf(stderr, "LUMVANE_OAUTH_WAIT_SECS must be a positive integer, got %s; using default %llu\n",
                 quoted_for_log(*value).c_str(), static_cast<unsigned long long>(kDefaultOAuthWaitSecs));
    return kDefaultOAuthWaitSecs;
  }
  // E.g. 40000000 becomes 31622400, while 120 stays 120.
  return std::min(*secs, kMaxOAuthWaitSecs);
}

std::string_view request_target(std::string_view head) {
  // Only the first line counts: "GET /cb?code=a HTTP/1.1" gives "/cb?code=a". A line without a
  // space gives "", one without a second space its whole remainder.
  std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  auto sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return {};
  auto rest = line.substr(sp1 + 1);
  return rest.substr(0, rest.find(' '));
}

AuthResult<OAuthCallback> parse_oauth_callback(std::string_view target) {
  std::string_view query;
  if (auto q = target.find('?'); q != std::string_view::npos) {
    query = target.substr(q + 1);
    // Anything after a second '?' is ignored.
    query = query.substr(0, query.find('?'));
  }
  std::optional<std::string> code, state, error;
  auto decoded = [](std::string_view raw) {
    std::string bytes = base::percent_decode(raw);
    // A value whose decoded bytes are not valid UTF-8 is kept in its raw, still-encoded form.
    return base::is_valid_utf8(bytes) ? bytes : std::string(raw);
  };
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    auto eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    // A name without "=" gets an empty value, so a bare "code" sets code to "".
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (name == "code") code = decoded(raw);
    else if (name == "state") state = decoded(raw);
    else if (name == "error") error = decoded(raw);
    else if (name == "error_description" && !error) error = decoded(raw);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (error) {
    // access_denied in any ASCII case is the user's refusal; every other error text becomes a
    // provider error carrying it.
    if (base::to_lower_ascii(*error) == "access_denied") return AuthError::provider_denied();
    return AuthError::provider_error(*error);
  }
  if (!code) return AuthError::provider_error("OAuth callback missing code");
  if (!state) return AuthError::provider_error("OAuth callback missing state");
  // Example: "/cb?code=a%2Fb&state=xyz" yields code "a/b" and state "xyz".
  return OAuthCallback{std::move(*code), std::move(*state)};
}

}  // namespace lumvane::auth
