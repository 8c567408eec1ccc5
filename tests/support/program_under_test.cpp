/*
 * Runs a program as a child process, sends its standard output and standard error to temporary
 * files, and reads those files back to wait for text. running() collects the exit status without
 * blocking. wait_exit and stop build on it, and stop sends SIGTERM first and then SIGKILL. The
 * destructor stops the child and then deletes both files.
 */
#include "tests/support/program_under_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string read_file(const std::string& path) {
  // A file that is missing or cannot be read gives empty text.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool wait_for_text(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Reads the whole file again on every 10 ms poll, so the text may appear anywhere in the output,
  // even split across several writes.
  while (read_file(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A new empty file in /tmp. Every sandbox has its own PID namespace, so a name
// made from the process id would be the same in two sandboxes running at once.
std::string make_temporary_file(const char* suffix) {
  std::string path = std::string("/tmp/program-XXXXXX") + suffix;
  // The last argument tells mkstemps how many trailing characters form the suffix, so the six X's
  // in front of it are what gets replaced.
  const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
  if (fd >= 0) close(fd);
  return path;
}

}  // namespace

// The directory comes from the QP_BIN_DIR macro, which is set at build time.
std::string program_path(const std::string& name) { return std::string(QP_BIN_DIR) + "/" + name; }

ProgramUnderTest::ProgramUnderTest(const std::string& path, const std::vector<std::string>& args,
                                   const std::string& working_dir, int output_fd) {
  output_path_ = make_temporary_file(".out");
  error_path_ = make_temporary_file(".err");
  pid_ = fork();
  if (pid_ == 0) {
    // When the caller passes output_fd, the child writes its standard output there, and the .out
    // file stays empty.
    int out = output_fd >= 0 ? output_fd : open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(error_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 126 means the child could not set up its files or its working directory, while 127
    // below means exec failed.
    if (out < 0 || err < 0 || chdir(working_dir.c_str()) != 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Standard input comes from /dev/null, so a read from the child's stdin gets end-of-file at
    // once instead of waiting.
    int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, STDIN_FILENO);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
}

ProgramUnderTest::~ProgramUnderTest() {
  stop();
  std::remove(output_path_.c_str());
  std::remove(error_path_.c_str());
}

std::string ProgramUnderTest::standard_output() const { return read_file(output_path_); }
std::string ProgramUnderTest::standard_error() const { return read_file(error_path_); }

bool ProgramUnderTest::wait_for_error(const std::string& text, std::chrono::milliseconds limit) const {
  return wait_for_text(error_path_, text, limit);
}

bool ProgramUnderTest::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const {
  return wait_for_text(output_path_, text, limit);
}

int ProgramUnderTest::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_status_;
}

bool ProgramUnderTest::running() {
  // A reaped child, or a failed fork, leaves pid_ at zero or below, so the process counts as not
  // running.
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // A child killed by a signal is reported as 128 plus the signal number. SIGTERM, for example,
  // which is 15, gives 143.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // pid_ is cleared after the child is reaped, so later calls return false and exit_status_ keeps
  // its value.
  pid_ = -1;
  return false;
}

void ProgramUnderTest::signal(int signal_number) {
  if (running()) kill(pid_, signal_number);
}

void ProgramUnderTest::stop() {
  if (!running()) return;
  kill(pid_, SIGTERM);
  // wait_exit returns -1 only on timeout, because exit statuses are never negative, so a result of
  // 0 or more means the child has ended.
  if (wait_exit(std::chrono::milliseconds(2000)) >= 0) return;
  kill(pid_, SIGKILL);
  wait_exit(std::chrono::milliseconds(2000));
}
