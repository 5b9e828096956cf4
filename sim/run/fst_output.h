// The waveform as an FST file, GTKWave's compressed format: the VCD text is
// streamed into vcd2fst (Debian package gtkwave) as it is written, so a long
// run never holds its VCD on disk; a demo cycle's 100 MB of VCD becomes some
// 60 KB. vcd2fst is started without a shell, the output path as one argument.
#ifndef SIM_RUN_FST_OUTPUT_H
#define SIM_RUN_FST_OUTPUT_H

#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>

namespace sim::emu {

class FstOutput {
 public:
  FstOutput();
  ~FstOutput();  // ends a converter still running; its file is removed
  FstOutput(const FstOutput&) = delete;
  FstOutput& operator=(const FstOutput&) = delete;

  // Starts vcd2fst writing path. False with a message when it cannot run.
  bool start(const std::string& path, std::string* error);
  // The VCD text goes here.
  std::ostream& stream() { return *stream_; }
  // Ends the input and waits for vcd2fst. False with a message when the
  // text could not be handed over or vcd2fst failed (its file is removed).
  bool finish(std::string* error);

 private:
  class SocketBuf;
  std::unique_ptr<SocketBuf> buf_;
  std::unique_ptr<std::ostream> stream_;
  pid_t child_ = -1;
  std::string path_;
};

}  // namespace sim::emu

#endif  // SIM_RUN_FST_OUTPUT_H
