// Test fixtures of the updater: a temporary folder, keys and signatures made
// with the minisign tool, and the loopback HTTP server (updater_server.py).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

// Passed to posix_spawnp so each child gets this process's environment, including the PATH used to
// find minisign and python3.
extern char** environ;

namespace kestrow::testing::updater {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any existing file, and throws when opening or writing failed.
inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ENCODED_LEN counts a terminating NUL. For 3 bytes it gives 5, sodium writes 4 characters and the
// NUL, and the resize leaves 4. Empty input gives an empty string.
inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

using kestrow::testing::TempDir;

// exit_code stays -1 when the program could not be started.
struct ProcessResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

// Runs a program found on PATH with standard input from /dev/null.
inline ProcessResult run_program(const std::vector<std::string>& args) {
  // Both pipe ends are close-on-exec. The dup2 actions give the child its own copies on
  // descriptors 1 and 2 without that flag, so stdout and stderr share one pipe in the order they
  // were written.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
  // The parent then closes its write end, so the read loop below sees end of file once the child
  // has closed its copies.
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ProcessResult result;
  if (rc != 0) {
    ::close(out[0]);
    result.output = "cannot start " + args[0];
    return result;
  }
  char buffer[4096];
  // Retries reads interrupted by a signal. A real read error or end of file ends the loop, keeping
  // whatever output was gathered.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed by a signal gets 128 plus the signal number, as shells report it, so SIGTERM
  // gives 143.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A minisign key pair made in `dir`, and its public-key file as Base64 text
// (the form of the built-in key).
struct KeyPair {
  fs::path public_file;
  fs::path secret_file;
  std::string public_key;
};

// -W makes the secret key without a password, which signing needs because run_program gives
// minisign /dev/null as input. public_key is the Base64 of the whole public-key file text.
inline KeyPair make_key(const fs::path& dir, const std::string& name) {
  KeyPair key{dir / (name + ".pub"), dir / (name + ".sec"), {}};
  const auto r = run_program(
      {"minisign", "-G", "-p", key.public_file.string(), "-s", key.secret_file.string(), "-W"});
  if (r.exit_code != 0) throw std::runtime_error("minisign -G failed: " + r.output);
  key.public_key = base64(read_file(key.public_file));
  return key;
}

// Signs `file` (pre-hashed, or the legacy form) and returns the text of the
// signature file; its Base64 text is the form of a manifest's "signature".
inline std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false) {
  // The name carries the key's stem and the form. Signing package with the release key gives
  // package.release.minisig, or package.release.legacy.minisig in legacy form, so signatures of
  // one file never overwrite each other.
  const auto sig_file = file.string() + "." + key.public_file.stem().string() +
                        (legacy ? ".legacy" : "") + ".minisig";
  // -x sets the signature file's path, and -t sets the trusted comment that the signature also
  // covers.
  std::vector<std::string> args{
      "minisign", "-S",     "-s", key.secret_file.string(), "-m", file.string(),
      "-x",       sig_file, "-t", "quorvane test package"};
  if (legacy) args.push_back("-l");
  const auto r = run_program(args);
  if (r.exit_code != 0) throw std::runtime_error("minisign -S failed: " + r.output);
  return read_file(sig_file);
}

// updater_server.py serving `dir` on 127.0.0.1; stopped on destruction.
class LoopbackServer {
 public:
  // Starts python3 with the server script and the folder, reading its input from `in` and writing
  // its output to `out`. It then reads the first output line, one byte at a time up to the
  // newline, as the port.
  explicit LoopbackServer(const fs::path& dir) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = UPDATER_SERVER_SCRIPT;
    const std::string folder = dir.string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(folder.c_str()), nullptr};
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The write end of the server's input stays open for the server's whole life, because closing
    // it in stop is what ends the server.
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start python3");
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // atoi gives 0 for an empty or non-numeric line, as when the server ends before printing. The
    // server is then stopped and construction throws.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      stop();
      throw std::runtime_error("the test server did not start");
    }
  }
  ~LoopbackServer() { stop(); }
  // Copying is deleted so that only one object stops and reaps the process.
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Closes the server's input, sends SIGTERM as well, then waits so the process is reaped before
  // the object goes.
  void stop() {
    ::close(stdin_);  // the server ends when its input closes
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Filled in by posix_spawnp in the constructor. stdin_ holds the write end of the server's
  // input, and port_ the number the server printed.
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace kestrow::testing::updater
