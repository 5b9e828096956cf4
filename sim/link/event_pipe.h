// The link's event stream carried off the emulation thread: the emulator
// hands each event to the pipe, which only appends it to a chunk; each
// reader (a sink or a fanout of sinks) runs on a thread of its own and gets
// every event, in order, a chunk at a time. The run waits for the writers
// only where they fall behind by more than the pipe holds, and at the end.
//
// Every reader sees exactly the stream it would see as a direct sink, so its
// outputs are the same bytes; what changes is only which thread does the
// work. Nothing flows back: a reader must not feed the run (the board model
// never reads a sink).
//
// A reader's state (the panel, the glass) may be looked at from the
// emulation thread only after sync() or close(), and until the next event.
#ifndef SIM_LINK_EVENT_PIPE_H
#define SIM_LINK_EVENT_PIPE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/link/link.h"

namespace sim {

class EventPipe final : public LinkSink {
 public:
  // chunk_events: events handed over at once; max_chunks: chunks a reader
  // may lag behind before the emulation thread waits for it (the memory
  // bound: chunk_events * max_chunks events per reader).
  explicit EventPipe(std::size_t chunk_events = 8192, std::size_t max_chunks = 32);
  ~EventPipe() override;  // close()
  EventPipe(const EventPipe&) = delete;
  EventPipe& operator=(const EventPipe&) = delete;

  // Adds a reader with a thread of its own. Before the first event.
  void addReader(LinkSink* sink);

  void onEvent(const LinkEvent& e) override;

  // Returns when every reader has taken every event so far.
  void sync();
  // Delivers the rest and ends the readers' threads. Further events are dropped.
  void close();

 private:
  using Chunk = std::shared_ptr<const std::vector<LinkEvent>>;
  struct Reader {
    LinkSink* sink = nullptr;
    std::mutex m;
    std::condition_variable cv;  // both directions: new chunk, chunk taken, done
    std::deque<Chunk> queue;
    std::uint64_t pushed = 0;    // chunks handed over
    std::uint64_t taken = 0;     // chunks fully delivered
    bool closing = false;
    std::thread thread;
  };

  void publish();
  static void serve(Reader* r);

  std::size_t chunk_events_;
  std::size_t max_chunks_;
  std::vector<std::unique_ptr<Reader>> readers_;
  std::vector<LinkEvent> current_;
  bool closed_ = false;
};

}  // namespace sim

#endif  // SIM_LINK_EVENT_PIPE_H
