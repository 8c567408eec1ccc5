// The sandbox in which the real programs run for black-box tests and the demo:
// private mount, network and PID namespaces, tmpfs on /boot and /run, a /dev
// of its own (a tmpfs holding null, zero, random, urandom, tty, fuse when the
// machine has it, a new devpts instance with ptmx, and shm), a loopback of its
// own, and stubs in front of every command that could touch the machine
// (mount, umount, killall, pidof, reboot, shutdown, tvservice, iwlist,
// modprobe). Each stub appends "name args" to the command log, prints the
// canned output a test left for it and exits with the status a test set.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kSandboxDir = "/run/sandbox";
inline constexpr const char* kSandboxStubDir = "/run/sandbox/bin";
inline constexpr const char* kSandboxCommandLog = "/run/sandbox/commands.log";
inline constexpr const char* kSandboxMarkerVariable = "QP_SANDBOX";

// Names that never reach the real machine from inside the sandbox.
inline const std::vector<std::string>& sandbox_stub_names() {
  static const std::vector<std::string> names = {"mount", "umount", "killall", "pidof", "reboot",
                                                 "shutdown", "tvservice", "iwlist", "modprobe"};
  return names;
}

// Creates the namespaces, runs argv inside them and returns its exit status.
// Returns 125 with a message on stderr when the sandbox cannot be made; the
// command is then never run.
int run_in_sandbox(const std::vector<std::string>& argv);

// True when this process runs inside a sandbox made by run_in_sandbox.
bool inside_sandbox();

// Stub control from inside the sandbox.
void set_stub_status(const std::string& name, int status);
void set_stub_output(const std::string& name, const std::string& text);
std::vector<std::string> stub_commands();  // the command log, one line per call
void clear_stub_commands();
