// A multi-producer, multi-consumer channel between threads, unbounded or
// bounded. Both ends are copyable and counted: the receivers learn of the
// end once the channel is closed, or every sender is gone, and it is empty;
// the senders fail once every receiver is gone. A send into a full bounded
// channel waits for room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumvane::base {

namespace channel_detail {

template <class T>
struct State {
  explicit State(std::size_t capacity) : capacity(capacity) {}
  const std::size_t capacity;  // 0: unbounded
  std::mutex mu;
  std::condition_variable ready;  // a value came, or the channel ended
  std::condition_variable room;   // a value was taken, or no receiver is left
  // Guarded by mu.
  std::deque<T> queue;
  std::size_t senders = 1;
  std::size_t receivers = 1;
  bool receiver_closed = false;
  bool closed = false;

  // REQUIRES: mu held.
  bool receiving() const { return receivers > 0 && !receiver_closed; }
};

}  // namespace channel_detail

template <class T>
class Receiver;

// A copyable sending end. Copies count as senders; the channel ends for the
// receivers when the last one is destroyed. Thread-safe.
template <class T>
class Sender {
 public:
  // A sender of no channel: every send fails.
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mu);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues value. A bounded channel that is full makes it wait for room.
  // False, with the value dropped, when no receiver is left or the channel
  // was closed (also while waiting).
  bool send(T value) const {
    if (!state_) return false;
    {
      std::unique_lock lock(state_->mu);
      if (state_->capacity > 0) {
        state_->room.wait(lock, [&] {
          return state_->queue.size() < state_->capacity || !state_->receiving() || state_->closed;
        });
      }
      if (!state_->receiving() || state_->closed) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

  // Ends the channel for every sender at once: later sends fail, waiting
  // ones give up, while the receivers still take everything queued before.
  void close() const {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
    }
    state_->ready.notify_all();
    state_->room.notify_all();
  }

  // Drops this end now rather than at destruction.
  void reset() { release(); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_bounded_channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mu);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// A copyable receiving end; copies share the queue and each value goes to
// one of them. Destroying the last copy fails every later send and drops
// what is still queued. Thread-safe.
template <class T>
class Receiver {
 public:
  Receiver(const Receiver& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mu);
      ++state_->receivers;
    }
  }
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Waits for the next value; none once the channel has ended and is empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::optional<T> value;
    {
      std::unique_lock lock(state_->mu);
      state_->ready.wait(lock, [&] { return !state_->queue.empty() || ended(); });
      value = pop();
    }
    if (value) state_->room.notify_one();
    return value;
  }

  // The next value if one is queued now, without waiting.
  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::optional<T> value;
    {
      std::lock_guard lock(state_->mu);
      value = pop();
    }
    if (value) state_->room.notify_one();
    return value;
  }

  // Stops receiving on every copy: later sends fail, waiting ones give up,
  // and queued values are dropped.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mu);
      state_->receiver_closed = true;
      dropped.swap(state_->queue);
    }
    state_->room.notify_all();
    state_->ready.notify_all();
    // Values are destroyed outside the lock: their destructors may wake others.
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_bounded_channel(std::size_t capacity);
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  // REQUIRES: state_->mu held.
  bool ended() const { return state_->closed || state_->senders == 0 || state_->receiver_closed; }

  // REQUIRES: state_->mu held.
  std::optional<T> pop() {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }

  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    bool last = false;
    {
      std::lock_guard lock(state_->mu);
      last = --state_->receivers == 0;
      if (last) dropped.swap(state_->queue);
    }
    if (last) state_->room.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// A new channel with one sender and one receiver that holds at most
// `capacity` values at a time; 0 means unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A new unbounded channel with one sender and one receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  return make_bounded_channel<T>(0);
}

}  // namespace lumvane::base
