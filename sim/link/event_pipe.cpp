/*
 * Moves link events to reader threads in shared, read-only chunks. onEvent fills current_, publish
 * queues the chunk for each reader, and serve delivers it on that reader's thread. current_ and
 * closed_ have no lock, so onEvent, sync and close belong on one thread.
 */
#include "sim/link/event_pipe.h"

#include <algorithm>

namespace sim {

EventPipe::EventPipe(std::size_t chunk_events, std::size_t max_chunks)
    : chunk_events_(std::max<std::size_t>(1, chunk_events)), max_chunks_(std::max<std::size_t>(1, max_chunks)) {
  current_.reserve(chunk_events_);
}

EventPipe::~EventPipe() { close(); }

void EventPipe::addReader(LinkSink* sink) {
  auto r = std::make_unique<Reader>();
  r->sink = sink;
  Reader* raw = r.get();
  readers_.push_back(std::move(r));
  // The pointer stays valid while readers_ grows, because each Reader has its own allocation.
  raw->thread = std::thread(&EventPipe::serve, raw);
}

void EventPipe::onEvent(const LinkEvent& e) {
  if (closed_) return;
  current_.push_back(e);
  if (current_.size() >= chunk_events_) publish();
}

void EventPipe::publish() {
  if (current_.empty()) return;
  auto chunk = std::make_shared<const std::vector<LinkEvent>>(std::move(current_));
  current_ = {};
  current_.reserve(chunk_events_);
  for (auto& r : readers_) {
    std::unique_lock lock(r->m);
    // A chunk still being delivered counts as not taken, so it uses up one of the max_chunks_
    // places.
    r->cv.wait(lock, [&] { return r->pushed - r->taken < max_chunks_; });
    r->queue.push_back(chunk);
    ++r->pushed;
    r->cv.notify_all();
  }
}

void EventPipe::serve(Reader* r) {
  std::unique_lock lock(r->m);
  for (;;) {
    r->cv.wait(lock, [&] { return !r->queue.empty() || r->closing; });
    if (r->queue.empty()) return;  // closing and drained
    Chunk c = std::move(r->queue.front());
    r->queue.pop_front();
    // Delivery runs unlocked so publish can queue more chunks meanwhile.
    lock.unlock();
    for (const LinkEvent& e : *c) r->sink->onEvent(e);
    c.reset();
    lock.lock();
    // Counted only after delivery, so equal counts tell sync that the sink has finished.
    ++r->taken;
    r->cv.notify_all();
  }
}

void EventPipe::sync() {
  if (closed_) return;
  publish();
  for (auto& r : readers_) {
    std::unique_lock lock(r->m);
    r->cv.wait(lock, [&] { return r->taken == r->pushed; });
  }
}

void EventPipe::close() {
  if (closed_) return;
  publish();
  closed_ = true;
  for (auto& r : readers_) {
    {
      std::lock_guard lock(r->m);
      r->closing = true;
    }
    r->cv.notify_all();
    if (r->thread.joinable()) r->thread.join();
  }
}

}  // namespace sim
