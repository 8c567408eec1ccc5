#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr long kTmpfsMagic = 0x01021994;

volatile sig_atomic_t g_command_pid = 0;

void forward_signal(int signal_number) {
  if (g_command_pid > 0) kill(g_command_pid, signal_number);
}

bool fail(const char* what) {
  std::fprintf(stderr, "sandbox: %s: %s\n", what, std::strerror(errno));
  return false;
}

int give_up(const char* what) {
  fail(what);
  return 125;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

bool map_to_root(uid_t uid, gid_t gid) {
  return write_file("/proc/self/setgroups", "deny") &&
         write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
         write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

bool mount_tmpfs(const char* target) {
  mkdir(target, 0755);
  if (mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return fail(target);
  return true;
}

bool bind_node(const std::string& source, const std::string& target) {
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return fail(target.c_str());
  close(fd);
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return fail(source.c_str());
  return true;
}

bool symlink_to(const char* link_target, const std::string& path) {
  if (symlink(link_target, path.c_str()) != 0) return fail(path.c_str());
  return true;
}

// A /dev of the sandbox's own: a tmpfs with only the nodes that the programs
// need, so that a program creating or mounting something under /dev (the
// gadget folder, a terminal in place of a UART) never reaches the machine's.
// A user namespace may not mknod, so the nodes are the machine's own, bound
// in one by one. The tmpfs is filled at a staging place and then moved onto
// /dev, because the machine's nodes are hidden once /dev is covered.
bool private_dev(const std::string& staging) {
  if (!mount_tmpfs(staging.c_str())) return false;
  for (const char* node : {"null", "zero", "random", "urandom", "tty"}) {
    if (!bind_node(std::string("/dev/") + node, staging + "/" + node)) return false;
  }
  if (access("/dev/fuse", F_OK) == 0 && !bind_node("/dev/fuse", staging + "/fuse")) return false;
  // A devpts instance of its own: its terminals are numbered from 0 and are
  // unseen by the machine; /dev/ptmx then leads to this instance's ptmx.
  const std::string pts = staging + "/pts";
  if (mkdir(pts.c_str(), 0755) != 0 ||
      mount("devpts", pts.c_str(), "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0) {
    return fail("/dev/pts");
  }
  if (!symlink_to("pts/ptmx", staging + "/ptmx") || !mount_tmpfs((staging + "/shm").c_str())) return false;
  if (!symlink_to("/proc/self/fd", staging + "/fd") || !symlink_to("/proc/self/fd/0", staging + "/stdin") ||
      !symlink_to("/proc/self/fd/1", staging + "/stdout") || !symlink_to("/proc/self/fd/2", staging + "/stderr")) {
    return false;
  }
  if (mount(staging.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0) return fail("/dev");
  rmdir(staging.c_str());
  return true;
}

bool loopback_up() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return fail("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return ok || fail("loopback");
}

bool write_stubs() {
  const std::string dir = kSandboxDir;
  if (mkdir(kSandboxStubDir, 0755) != 0 || mkdir((dir + "/status").c_str(), 0755) != 0 ||
      mkdir((dir + "/output").c_str(), 0755) != 0) {
    return fail("stub folders");
  }
  for (const auto& name : sandbox_stub_names()) {
    const std::string path = std::string(kSandboxStubDir) + "/" + name;
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "echo \"" << name << " $*\" >> " << kSandboxCommandLog << "\n"
           << "[ -f " << dir << "/output/" << name << " ] && cat " << dir << "/output/" << name << "\n"
           << "exit $(cat " << dir << "/status/" << name << " 2>/dev/null || echo 0)\n";
    if (!write_file(path, script.str()) || chmod(path.c_str(), 0755) != 0) return fail("stub");
  }
  return write_file(kSandboxCommandLog, "");
}

bool prepare_inside() {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private mounts");
  if (!mount_tmpfs("/boot") || !mount_tmpfs("/run") || !private_dev("/run/dev")) return false;
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return fail("/proc");
  if (mkdir(kSandboxDir, 0755) != 0) return fail(kSandboxDir);
  if (!loopback_up() || !write_stubs()) return false;
  const char* path = std::getenv("PATH");
  setenv("PATH", (std::string(kSandboxStubDir) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  setenv(kSandboxMarkerVariable, "1", 1);
  return true;
}

int wait_status_to_exit(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// PID 1 of the sandbox: runs the command, reaps every orphan and passes on
// the signals that end a run. When it returns, the kernel ends whatever the
// command left behind in the namespace.
int sandbox_init(const std::vector<std::string>& argv) {
  if (!prepare_inside()) return 125;
  pid_t command = fork();
  if (command < 0) return give_up("fork");
  if (command == 0) {
    signal(SIGINT, SIG_DFL);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "sandbox: cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  g_command_pid = command;
  struct sigaction action {};
  action.sa_handler = forward_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  for (;;) {
    int status = 0;
    pid_t ended = wait(&status);
    if (ended == command) return wait_status_to_exit(status);
    if (ended < 0 && errno != EINTR) return 125;
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int run_in_sandbox(const std::vector<std::string>& argv) {
  if (argv.empty()) return 125;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  int flags = CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID;
  // Without root the same namespaces are made inside a user namespace, where
  // this user is root and may mount and configure its own loopback.
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (unshare(flags) != 0) return give_up("cannot create namespaces");
  if (uid != 0 && !map_to_root(uid, gid)) return give_up("cannot map the user");

  pid_t init = fork();
  if (init < 0) return give_up("fork");
  if (init == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::fflush(nullptr);
    _exit(sandbox_init(argv));
  }
  // The terminal's Ctrl-C reaches the command directly; this process only waits.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  int status = 0;
  while (waitpid(init, &status, 0) < 0) {
    if (errno != EINTR) return 125;
  }
  return wait_status_to_exit(status);
}

bool inside_sandbox() {
  const char* marker = std::getenv(kSandboxMarkerVariable);
  if (marker == nullptr || std::strcmp(marker, "1") != 0) return false;
  for (const char* path : {"/boot", "/dev/shm", "/run"}) {
    struct statfs info {};
    if (statfs(path, &info) != 0 || info.f_type != kTmpfsMagic) return false;
  }
  return access(kSandboxCommandLog, F_OK) == 0;
}

void set_stub_status(const std::string& name, int status) {
  write_file(std::string(kSandboxDir) + "/status/" + name, std::to_string(status) + "\n");
}

void set_stub_output(const std::string& name, const std::string& text) {
  write_file(std::string(kSandboxDir) + "/output/" + name, text);
}

std::vector<std::string> stub_commands() {
  std::vector<std::string> lines;
  std::istringstream log(read_file(kSandboxCommandLog));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

void clear_stub_commands() { write_file(kSandboxCommandLog, ""); }
