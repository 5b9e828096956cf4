/*
 * Runs one decoding from argument list to exit status: the options are parsed, the whole trace is
 * read into memory under a size cap, its bytes are parsed into rows, and the decoded rows are
 * written as text or JSON. Standard input and a named file have separate readers, but both fill
 * the same byte buffer and error string. A failure in the options, the reading or the parsing
 * returns before any output is opened or written. Output to a file goes through a temporary that
 * is committed only after a good flush.
 */
#include "sim/linkdecode/linkdecode_tool.h"

#include <cstdint>
#include <cstdio>
#include <streambuf>
#include <vector>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "sim/common/input_file.h"
#include "sim/common/numbers.h"
#include "sim/common/printable.h"
#include "sim/picture/atomic_file.h"
#include "sim/link/csv_trace.h"
#include "sim/linkdecode/link_decode.h"

namespace sim::linkdecode {
namespace {

// The cap and the exit statuses are typed out by hand here, so they must be changed together with
// kDefaultMaxInputMb and the kExit constants.
constexpr const char* kHelp =
    "usage: linkdecode [--json] [--out FILE] TRACE.csv\n"
    "\n"
    "Reads a link trace (link.csv: time_ns,frame,dc,byte[,byte_ns], as boardsim and the host runs\n"
    "write it; byte_ns on a byte that did not take the default 666 ns)\n"
    "and prints the ILI9341 conversation: one line per command with its start time, duration,\n"
    "name and decoded parameters (CASET/PASET as x0..x1 / y0..y1, MADCTL as its bits and the\n"
    "orientation, the pixel format, memory writes as pixel count, window and colour runs),\n"
    "pauses of 10 ms or more as lines of their own, and every byte the controller would not\n"
    "accept flagged with \"!!\" (unknown command, missing or extra parameters, pixels beyond\n"
    "the window, data with no command). TRACE \"-\" reads standard input.\n"
    "\n"
    "options:\n"
    "  --json             one JSON object instead: the counts and \"items\" (every colour run kept)\n"
    "  --out FILE         write there (whole or not at all) instead of standard output\n"
    "  --max-input-mb N   the largest trace read (default 1024: some 45 demo cycles); TRACE\n"
    "                     must be a regular file (or \"-\")\n"
    "  --help             this text\n"
    "\n"
    "exit status: 0 decoded (protocol problems are output, not failure); 2 bad options or a\n"
    "trace that cannot be read or is malformed; 3 the output file could not be written.\n";

constexpr std::uint64_t kDefaultMaxInputMb = 1024;

// A stream over bytes already read, so the trace reader parses them in place.
class BytesBuf : public std::streambuf {
 public:
  // The get area is the vector's own storage, so the vector must outlive this buffer and must not
  // be resized meanwhile. With no refill defined, the stream reports end of file after the last
  // byte.
  explicit BytesBuf(std::vector<std::uint8_t>& bytes) {
    char* p = reinterpret_cast<char*>(bytes.data());
    setg(p, p, p + bytes.size());
  }
};

// Standard input up to the cap: a pipe from /dev/zero ends at the cap, not
// when the memory does.
bool readStream(std::istream& in, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes, std::string* error) {
  bytes->clear();
  char buf[65536];
  // A short final read sets the fail state but still leaves its bytes in buf, so they are appended
  // before the loop tests the stream again: 100,000 bytes arrive as 65,536 and then 34,464.
  while (in) {
    in.read(buf, sizeof buf);
    const auto n = static_cast<std::size_t>(in.gcount());
    // Tested before the insert, so the vector never grows past the cap; input of exactly max_bytes
    // passes.
    if (bytes->size() + n > max_bytes) {
      *error = "the input has more than the " + std::to_string(max_bytes) +
               " bytes a trace may have (raise it with --max-input-mb)";
      return false;
    }
    bytes->insert(bytes->end(), buf, buf + n);
  }
  // Reaching the end also sets the fail bit, so only the bad bit tells a real read error from a
  // normal finish.
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

}  // namespace

int linkdecodeMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::uint64_t max_input_mb = kDefaultMaxInputMb;
  std::optional<std::string> path, out_path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Arguments are handled left to right, so a bad option before --help is reported instead of
    // the help.
    if (a == "--help" || a == "-h") {
      out << kHelp;
      return kExitOk;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--out") {
      if (i + 1 >= args.size()) {
        err << "linkdecode: --out needs a file name (see linkdecode --help)\n";
        return kExitUsage;
      }
      // The next argument is taken whatever it looks like, even one starting with a dash; a
      // repeated --out replaces the earlier name.
      out_path = args[++i];
    } else if (a == "--max-input-mb") {
      // A missing value becomes an empty optional too, so one test covers both cases and the
      // message quotes a value only if there is one.
      const auto n = i + 1 < args.size() ? parseWhole(args[i + 1], 1, 1'000'000) : std::nullopt;
      if (!n) {
        err << "linkdecode: --max-input-mb needs a whole number from 1 to 1000000"
            << (i + 1 < args.size() ? ", not '" + printable(args[i + 1]) + "'" : std::string()) << " (see linkdecode --help)\n";
        return kExitUsage;
      }
      max_input_mb = *n;
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      err << "linkdecode: unknown option '" << printable(a) << "' (see linkdecode --help)\n";
      return kExitUsage;
    } else if (path) {
      err << "linkdecode: one trace at a time, not also '" << printable(a) << "' (see linkdecode --help)\n";
      return kExitUsage;
    } else {
      // A lone "-" reaches this branch because the option test above wants more than one
      // character.
      path = a;
    }
  }
  if (!path) {
    err << "linkdecode: which trace? give TRACE.csv or - (see linkdecode --help)\n";
    return kExitUsage;
  }

  // The one input check of every tool: a regular file (or standard input)
  // no larger than the cap, read whole before it is parsed.
  std::vector<std::uint8_t> bytes;
  std::string why;
  // Mebibytes to bytes: 1024 becomes 1,073,741,824, and the largest accepted value, 1,000,000,
  // still fits easily in 64 bits.
  const std::uint64_t max_bytes = max_input_mb << 20;
  const bool read = *path == "-" ? readStream(in, max_bytes, &bytes, &why)
                                 : readInputFile(*path, max_bytes, &bytes, &why);
  if (!read) {
    // This matches on the message's wording; the second search keeps the hint from appearing
    // twice, since readStream already adds it.
    if (why.find("more than the") != std::string::npos && why.find("--max-input-mb") == std::string::npos) {
      why += " (raise it with --max-input-mb)";
    }
    err << "linkdecode: " << printable(*path) << ": " << why << "\n";
    return kExitUsage;
  }
  TraceReadResult trace;
  {
    // The stream borrows the storage of bytes, so both objects end with this block, before bytes
    // is emptied.
    BytesBuf buf(bytes);
    std::istream stream(&buf);
    trace = readCsvTrace(stream);
  }
  bytes = {};
  if (!trace.ok()) {
    err << "linkdecode: " << printable(*path) << ": " << printable(trace.error) << "\n";
    return kExitUsage;
  }
  const Decoded d = decode(trace.rows);

  if (!out_path) {
    if (json) {
      writeJson(d, out);
    } else {
      writeText(d, out);
    }
    return kExitOk;
  }
  const std::string tmp = temporaryPathFor(*out_path);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) {
      err << "linkdecode: " << tmp << ": cannot create\n";
      return kExitOutput;
    }
    if (json) {
      writeJson(d, f);
    } else {
      writeText(d, f);
    }
    // Pushes out buffered data now, so that a failure such as a full disk shows in the stream
    // state before the commit.
    f.flush();
    if (!f) {
      // Closed first because some platforms will not delete an open file.
      f.close();
      std::remove(tmp.c_str());
      err << "linkdecode: " << tmp << ": write error\n";
      return kExitOutput;
    }
  }
  std::string e;
  // The stream was closed at the end of its block, so the commit works on a fully written file.
  if (!commitTemporary(tmp, *out_path, &e)) {
    err << "linkdecode: " << e << "\n";
    return kExitOutput;
  }
  return kExitOk;
}

}  // namespace sim::linkdecode
