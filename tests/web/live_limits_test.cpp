// The live view's request body limit on both sides: 4 KB is taken, one byte
// more is refused with 413 before the handler runs.
#include "sim/web/live_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

TEST(LiveLimits, ABodyOfFourKilobytesIsTakenOneByteMoreIsNot) {
  sim::web::LiveView view(0xE8, 0.0, "image.elf");
  std::string error;
  ASSERT_TRUE(view.start(0, &error)) << error;
  const std::string port = std::to_string(view.port());
  auto pause = [&](std::size_t body) {
    return view.answer("POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port +
                       "\r\nX-Live-Token: " + view.token() + "\r\nContent-Length: " + std::to_string(body) +
                       "\r\n\r\n" + std::string(body, 'x'));
  };
  const std::string at = pause(4096);
  EXPECT_EQ(statusOf(at), 200) << at.substr(0, 200);
  const std::string over = pause(4097);
  EXPECT_EQ(statusOf(over), 413) << over.substr(0, 200);
  EXPECT_EQ(statusOf(pause(40960)), 413);
  view.stop();
}

}  // namespace
