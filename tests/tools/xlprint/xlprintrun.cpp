/*
 * Forks and executes the program with its output streams redirected to files in a temporary
 * folder, waits for it to end, then reads the files back into the result. Because these are files
 * and not pipes, the child cannot block on a full pipe while the parent waits. The folder goes
 * when the call returns, so the text is copied out first.
 */
#include "tests/tools/xlprint/xlprintrun.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace xlprinttest {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string ExamplesDir() { return std::string(QV_TEST_DATA_DIR) + "/../../examples"; }

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  const std::string s = Slurp(path);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

Run RunXlprint(const std::vector<std::string>& args, std::uint64_t fileSizeLimit,
               const std::function<void(pid_t)>& whileRunning) {
  // Separate from the caller's folder, so the captured streams don't count in its Entries().
  TempDir io;
  const std::string errPath = io.File("stderr"), outPath = io.File("stdout");
  const std::string program = std::string(QV_BINARY_DIR) + "/bin/xlprint";
  Run run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    dup2(out, 1);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    if (fileSizeLimit > 0) {
      // An ignored signal stays ignored across execv, so a write past the limit fails with EFBIG
      // instead of killing the child.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // Runs before waitpid, so the process id stays valid even if the child has already ended.
  if (whileRunning) whileRunning(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.err = Slurp(errPath);
  run.out = Slurp(outPath);
  return run;
}

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/xlprinttest-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

size_t TempDir::Entries() const {
  // On an error the iterator equals the end iterator, so an unreadable folder counts as 0.
  std::error_code ec;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_, ec),
                                           std::filesystem::directory_iterator()));
}

}  // namespace xlprinttest
