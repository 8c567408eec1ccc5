// Starting one of the box's programs from a black-box test and watching it:
// standard output and error go to files that the test reads while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ProgramUnderTest {
 public:
  // Starts bin_dir/name with the arguments, in the working directory given.
  // With output_fd (a pipe the test reads, as a consumer of the program's
  // standard output would), standard output goes there instead of the file.
  ProgramUnderTest(const std::string& path, const std::vector<std::string>& args, const std::string& working_dir,
                   int output_fd = -1);
  ~ProgramUnderTest();  // ends the program if it still runs
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  std::string standard_output() const;
  std::string standard_error() const;
  // Waits until the text appears on standard error (or output); false on time-out.
  bool wait_for_error(const std::string& text, std::chrono::milliseconds limit) const;
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) const;
  // Waits for the program to end; returns its exit status, or -1 on time-out.
  int wait_exit(std::chrono::milliseconds limit);
  bool running();
  void stop();  // SIGTERM, then SIGKILL
  void signal(int signal_number);

 private:
  pid_t pid_ = -1;
  int exit_status_ = -1;
  std::string output_path_;
  std::string error_path_;
};

// Where the box's programs were built (set by CMake).
std::string program_path(const std::string& name);
