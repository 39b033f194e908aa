// The whole update of a running program: probe 1.0.0 finds 2.0.0 published,
// installs it over its own executable and relaunches; the relaunched program
// shows that it is the new one by its version.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "updater_probe/test_support.hpp"

namespace {

using namespace kestrow::testing::updater;

TEST(UpdaterRelaunch, InstalledProgramStartsInPlaceOfTheOldOne) {
  TempDir dir;
  const auto serve = dir / "serve";
  const auto install = dir / "install";
  fs::create_directories(serve);
  fs::create_directories(install);
  const auto key = make_key(dir.path(), "release");
  fs::copy_file(UPDATER_PROBE_V2, serve / "probe-2.0.0");
  const auto signature = base64(sign(key, serve / "probe-2.0.0"));
  LoopbackServer server(serve);
  write_file(serve / "latest.json", R"({"version": "2.0.0", "notes": "new probe", "platforms": {
      "linux-x86_64": {"url": ")" + server.url("/probe-2.0.0") +
                                        R"(", "signature": ")" + signature +
                                        R"(", "with_elevated_task": false}}})");

  const auto program = install / "probe";
  fs::copy_file(UPDATER_PROBE_V1, program);
  ::chmod(program.c_str(), 0755);

  const auto run = run_program({program.string(), server.url("/latest.json"), key.public_key});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "probe 1.0.0\ninstalled 2.0.0\nprobe 2.0.0\n");
  EXPECT_EQ(read_file(program), read_file(UPDATER_PROBE_V2));

  // Started again, the installed program finds itself up to date.
  const auto again = run_program({program.string(), server.url("/latest.json"), key.public_key});
  EXPECT_EQ(again.output, "probe 2.0.0\nup to date\n");
}

}  // namespace
