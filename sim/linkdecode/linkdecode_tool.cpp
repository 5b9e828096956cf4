/*
 * Turns a command line into one run of the decoder: options are parsed first, the whole trace is
 * read into memory, decode() makes it a Decoded, and writeText() or writeJson() renders that.
 * Results go to out and complaints to err. With --out the rendering goes to a temporary file that
 * is committed only after a good flush. Bad options and bad traces return before that temporary
 * file is created.
 */
#include "sim/linkdecode/linkdecode_tool.h"

#include <cstdio>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "sim/picture/atomic_file.h"
#include "sim/link/csv_trace.h"
#include "sim/linkdecode/link_decode.h"

namespace sim::linkdecode {
namespace {

// The 10 ms and the exit numbers are written out here by hand; a change to kPauseMinNs or the
// kExit constants needs the same change in this text.
constexpr const char* kHelp =
    "usage: linkdecode [--json] [--out FILE] TRACE.csv\n"
    "\n"
    "Reads a link trace (link.csv: time_ns,frame,dc,byte, as boardsim and the host runs write it)\n"
    "and prints the ILI9341 conversation: one line per command with its start time, duration,\n"
    "name and decoded parameters (CASET/PASET as x0..x1 / y0..y1, MADCTL as its bits and the\n"
    "orientation, the pixel format, memory writes as pixel count, window and colour runs),\n"
    "pauses of 10 ms or more as lines of their own, and every byte the controller would not\n"
    "accept flagged with \"!!\" (unknown command, missing or extra parameters, pixels beyond\n"
    "the window, data with no command). TRACE \"-\" reads standard input.\n"
    "\n"
    "options:\n"
    "  --json      one JSON object instead: the counts and \"items\" (every colour run kept)\n"
    "  --out FILE  write there (whole or not at all) instead of standard output\n"
    "  --help      this text\n"
    "\n"
    "exit status: 0 decoded (protocol problems are output, not failure); 2 bad options or a\n"
    "trace that cannot be read or is malformed; 3 the output file could not be written.\n";

}  // namespace

int linkdecodeMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::optional<std::string> path, out_path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
      // The next argument is taken as it stands, even with a leading dash: --out --json writes a
      // file named --json. A repeated --out keeps the last name.
      out_path = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // The size test lets a lone - through to the branches below, where it becomes the trace path
      // for standard input.
      err << "linkdecode: unknown option '" << a << "' (see linkdecode --help)\n";
      return kExitUsage;
    } else if (path) {
      err << "linkdecode: one trace at a time, not also '" << a << "' (see linkdecode --help)\n";
      return kExitUsage;
    } else {
      path = a;
    }
  }
  if (!path) {
    err << "linkdecode: which trace? give TRACE.csv or - (see linkdecode --help)\n";
    return kExitUsage;
  }

  TraceReadResult trace;
  if (*path == "-") {
    trace = readCsvTrace(in);
  } else {
    std::ifstream f(*path, std::ios::binary);
    if (!f) {
      err << "linkdecode: " << *path << ": cannot open the file\n";
      return kExitUsage;
    }
    trace = readCsvTrace(f);
  }
  if (!trace.ok()) {
    err << "linkdecode: " << *path << ": " << trace.error << "\n";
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
    // The inner block ends the stream's life, and so closes the file, before commitTemporary()
    // runs on it.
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
    // Buffered output may fail only when it is pushed out, so flush before testing the stream.
    f.flush();
    if (!f) {
      f.close();
      std::remove(tmp.c_str());
      err << "linkdecode: " << tmp << ": write error\n";
      return kExitOutput;
    }
  }
  std::string e;
  if (!commitTemporary(tmp, *out_path, &e)) {
    err << "linkdecode: " << e << "\n";
    return kExitOutput;
  }
  return kExitOk;
}

}  // namespace sim::linkdecode
