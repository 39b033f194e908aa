// The program as a whole where no window is needed: without a display it
// stops with its fatal message; the test build refuses unknown arguments.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error
};

Outcome run(const std::string& command) {
  Outcome out;
  // No display of any kind: GTK cannot start.
  const std::string line =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.output.append(buf.data(), n);
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

}  // namespace

TEST(Program, WithoutADisplayStopsWithTheFatalMessage) {
  struct Case {
    const char* name;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"program", QUORVANE_EXE},
      // The program reads no argument: this one changes nothing.
      {"program with --automation", std::string(QUORVANE_EXE) + " --automation"},
      {"test build", std::string(QUORVANE_AUTOMATION_EXE) + " --automation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.command);
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.output.find("running the application failed: "), std::string::npos) << o.output;
  }
}

TEST(Program, TestBuildRefusesUnknownArguments) {
  const Outcome o = run(std::string(QUORVANE_AUTOMATION_EXE) + " --bogus");
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.output.find("unknown argument: --bogus"), std::string::npos) << o.output;
}
