#include "sim/run/symbolizer.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "sim/firmware_image/elf.h"

extern char** environ;

namespace sim::emu {
namespace {

std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !out) return name;
  std::string s = out.get();
  // A function of internal linkage is named like any other, and
  // "ILI9341_putChar(unsigned short, ...) [clone .isra.0]" reads best
  // without its parameters and the compiler's clone suffix.
  for (const std::string anon = "(anonymous namespace)::"; s.find(anon) != std::string::npos;) {
    s.erase(s.find(anon), anon.size());
  }
  if (const auto clone = s.find(" [clone"); clone != std::string::npos) s.erase(clone);
  if (const auto paren = s.find('('); paren != std::string::npos && paren > 0) s.erase(paren);
  return s;
}

// Runs argv (no shell: the file name is passed as it is) and returns its
// standard output; false when it cannot be started or fails.
bool capture(const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string relativeToHere(const std::string& file) {
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  if (ec || file.empty() || file[0] != '/') return file;
  const std::string h = here.string() + "/";
  return file.rfind(h, 0) == 0 ? file.substr(h.size()) : file;
}

}  // namespace

std::string addr2lineProgram() {
  const char* v = std::getenv("DB_ADDR2LINE");
  return v != nullptr && *v != '\0' ? v : "arm-none-eabi-addr2line";
}

Symbolizer::Symbolizer(const std::string& elf_path) : path_(elf_path) {
  try {
    const firmware_image::ElfFile elf = firmware_image::ElfFile::read(elf_path);
    for (const firmware_image::ElfSymbol& s : elf.symbols()) {
      if (s.type != firmware_image::kSymbolFunc || s.size == 0 || s.name.empty()) continue;
      functions_.push_back(FunctionSymbol{s.value & ~1u, s.size, demangle(s.name)});
    }
  } catch (const std::exception&) {
    functions_.clear();
  }
  std::sort(functions_.begin(), functions_.end(),
            [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
}

const FunctionSymbol* Symbolizer::function(std::uint32_t addr) const {
  addr &= ~1u;
  auto it = std::upper_bound(functions_.begin(), functions_.end(), addr,
                             [](std::uint32_t a, const FunctionSymbol& f) { return a < f.start; });
  if (it == functions_.begin()) return nullptr;
  --it;
  return addr < it->start + it->size ? &*it : nullptr;
}

std::string Symbolizer::sourceLine(std::uint32_t addr) const {
  addr &= ~1u;
  if (path_.empty() || addr2line_missing_) return "";
  if (auto it = lines_.find(addr); it != lines_.end()) return it->second;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", addr);
  std::string out;
  if (!capture({addr2lineProgram(), "-e", path_, hex}, &out)) {
    addr2line_missing_ = true;
    line_note_ = addr2lineProgram() + " did not run: source lines are not shown (install binutils-arm-none-eabi)";
    return "";
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // "??:0" or "??:?" when the image has no line for it; "file:N (discriminator M)".
  if (out.rfind("??", 0) == 0) out.clear();
  if (const auto d = out.find(" (discriminator"); d != std::string::npos) out.erase(d);
  out = relativeToHere(out);
  lines_[addr] = out;
  return out;
}

// The program that reads the inline chains: llvm-symbolizer, which names
// every level right in an image built with link-time optimisation (where
// addr2line gives the innermost level the outer function's name, because
// the inlined function's description lies in another compilation unit);
// $DB_SYMBOLIZER when set. Without it no inline chains: each address is
// its symbol's function alone.
std::vector<std::string> symbolizerPrograms() {
  const char* v = std::getenv("DB_SYMBOLIZER");
  if (v != nullptr && *v != '\0') return {v};
  return {"llvm-symbolizer", "llvm-symbolizer-14"};
}

void Symbolizer::loadInlineChains() const {
  chains_loaded_ = true;
  if (path_.empty()) return;
  std::vector<std::uint32_t> addrs;
  for (const FunctionSymbol& f : functions_) {
    for (std::uint32_t a = f.start; a < f.start + f.size && a >= f.start; a += 2) addrs.push_back(a);
  }
  // A few thousand addresses a call, so the command line stays short.
  constexpr std::size_t kPerCall = 2000;
  std::map<std::vector<std::string>, std::size_t> known;
  std::string program;  // the one that answered
  for (std::size_t from = 0; from < addrs.size(); from += kPerCall) {
    std::vector<std::string> hexes;
    for (std::size_t i = from; i < std::min(addrs.size(), from + kPerCall); ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", addrs[i]);
      hexes.push_back(hex);
    }
    std::string out;
    bool ran = false;
    const std::vector<std::string> tries = program.empty() ? symbolizerPrograms() : std::vector<std::string>{program};
    for (const std::string& p : tries) {
      std::vector<std::string> argv = {p, "--obj=" + path_, "--inlining", "--addresses", "--no-demangle"};
      argv.insert(argv.end(), hexes.begin(), hexes.end());
      out.clear();
      if (capture(argv, &out)) {
        program = p;
        ran = true;
        break;
      }
    }
    if (!ran) {
      // addr2line would name the innermost level of an LTO image after the
      // function holding it: better none than a wrong one.
      chains_.clear();
      chain_of_.clear();
      inline_note_ = "inlined functions are counted in the function they were inlined into (llvm-symbolizer, "
                     "of Debian's llvm package, reads the image's inline information)";
      return;
    }
    // Per address: "0x000010b8", then a function line and a location line
    // for each level, innermost first, and a blank line.
    std::uint32_t at = 0;
    bool have = false;
    std::vector<std::string> names;
    std::size_t line_no = 0;
    auto flush = [&] {
      if (!have) return;
      std::reverse(names.begin(), names.end());
      // The outermost is the symbol's function, named as the table names it.
      if (const FunctionSymbol* f = function(at)) {
        if (names.empty()) names.push_back(f->name);
        names.front() = f->name;
      }
      auto [it, fresh] = known.emplace(names, chains_.size());
      if (fresh) chains_.push_back(names);
      chain_of_[at] = it->second;
      have = false;
    };
    std::size_t pos = 0;
    while (pos < out.size()) {
      std::size_t nl = out.find('\n', pos);
      if (nl == std::string::npos) nl = out.size();
      const std::string line = out.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.empty()) continue;
      if (line.rfind("0x", 0) == 0) {
        flush();
        at = static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16));
        have = true;
        names.clear();
        line_no = 0;
        continue;
      }
      if (line_no++ % 2 == 0 && line != "??") names.push_back(demangle(line));
    }
    flush();
  }
}

const std::vector<std::string>& Symbolizer::inlineChain(std::uint32_t addr) const {
  static const std::vector<std::string> kNone;
  addr &= ~1u;
  if (!chains_loaded_) loadInlineChains();
  if (auto it = chain_of_.find(addr); it != chain_of_.end()) return chains_[it->second];
  // No inline information: the symbol's function alone.
  const FunctionSymbol* f = function(addr);
  if (f == nullptr) return kNone;
  std::vector<std::string> one{f->name};
  for (std::size_t i = 0; i < chains_.size(); ++i) {
    if (chains_[i] == one) {
      chain_of_[addr] = i;
      return chains_[i];
    }
  }
  chains_.push_back(one);
  chain_of_[addr] = chains_.size() - 1;
  return chains_.back();
}

std::string Symbolizer::describe(std::uint32_t addr) const {
  const FunctionSymbol* f = function(addr);
  const std::string line = sourceLine(addr);
  std::string s = f != nullptr ? f->name : "";
  if (!line.empty()) s += (s.empty() ? "" : " at ") + line;
  return s;
}

}  // namespace sim::emu
