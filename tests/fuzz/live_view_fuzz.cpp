// Any bytes as what a browser or another process sends to boardsim --serve:
// one request or several on a connection, through the same Host, Origin,
// token and size checks and the same routes as a socket gets (the board's
// buttons and serial line among them, with their JSON bodies). No input may
// crash or hang the server, every answer is an HTTP response, and no answer
// pauses or resumes the run unless the request carried the page's token.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/web/live_view.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

sim::web::LiveView& view() {
  // Stopped and never started: no socket, and a long poll returns at once.
  static sim::web::LiveView* v = [] {
    auto* lv = new sim::web::LiveView(0xE8, 0.0, "fuzz.elf");
    lv->setButtons({"A", "B"});
    lv->stop();
    return lv;
  }();
  return *v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::web::LiveView& v = view();
  // The corpus spells the token as TOKEN, so that inputs can carry it.
  std::string request(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; (at = request.find("TOKEN", at)) != std::string::npos; at += v.token().size()) {
    request.replace(at, 5, v.token());
  }
  const std::string answer = v.answer(request);
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) fuzz::fail("an answer that is not an HTTP response");
  const bool changed = answer.find("{\"paused\": ") != std::string::npos;
  if (changed && request.find(v.token()) == std::string::npos) fuzz::fail("the run changed without the token");
  if (changed && request.find("POST") == std::string::npos) fuzz::fail("the run changed by a request that is no POST");
  return 0;
}
