// FAT and exFAT images mounted with FUSE for the tests.
// SPDX-License-Identifier: MIT
#include "support/ImageMount.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace gh::test {
namespace {

namespace fs = std::filesystem;

constexpr off_t kImageBytes = 32 << 20;
constexpr long kFuseMagic = 0x65735546;

// Reads errno when called, so it must come before any cleanup call that could overwrite the error.
std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Starts a program with its output to /dev/null; the child dies with the test when daemon.
pid_t Start(const std::vector<std::string>& command, bool daemon) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Set between fork and exec because the setting survives execvp: the kernel then kills the
    // program when the thread that started it ends.
    if (daemon) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
    const int quiet = ::open("/dev/null", O_RDWR);
    ::dup2(quiet, 0);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
      arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
  }
  // A positive pid proves only that fork worked. A missing program shows up later as exit status
  // 127, which Run takes as failure and the constructor's wait loop as an early end.
  return pid;
}

bool Run(const std::vector<std::string>& command) {
  const pid_t pid = Start(command, false);
  int status = 0;
  // The pid is checked first, since waitpid(-1) would wait for any child. Death by a signal counts
  // as failure too.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool IsFuseMount(const fs::path& at) {
  // Until the daemon has mounted, statfs describes the file system under the folder, so the type
  // changes once the mount is ready.
  struct statfs info {};
  return ::statfs(at.c_str(), &info) == 0 && info.f_type == kFuseMagic;
}

// A free loop device bound to the image, held open (held) until its user has it: the kernel
// lets it go once the last one closes it.
std::string LoopDevice(const fs::path& image, int& held, std::string& reason) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    reason = Why("cannot open /dev/loop-control");
    return {};
  }
  const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
  ::close(control);
  if (number < 0) {
    reason = Why("no free loop device");
    return {};
  }
  const std::string device = "/dev/loop" + std::to_string(number);
  const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  bool bound = loop >= 0 && backing >= 0 && ::ioctl(loop, LOOP_SET_FD, backing) == 0;
  if (bound) {
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ::ioctl(loop, LOOP_SET_STATUS64, &info);
  } else {
    reason = Why("cannot bind " + device + " to the image");
  }
  // A bound loop device keeps its own reference to the image, so this descriptor can go either
  // way.
  if (backing >= 0) {
    ::close(backing);
  }
  // On success the caller owns the descriptor and must close it; on failure held stays as it was.
  if (bound) {
    held = loop;
  } else if (loop >= 0) {
    ::close(loop);
  }
  return bound ? device : std::string();
}

} // namespace

const char* NameOf(ImageMount::Kind kind) {
  return kind == ImageMount::Kind::Fat ? "FAT" : "exFAT";
}

ImageMount::ImageMount(Kind kind, const fs::path& at) : at_(at) {
  fs::create_directories(at_);
  const fs::path image = at_.string() + ".img";
  // The new namespace starts with copies of the mounts, and shared ones would still pass changes
  // back, so they are made private before anything is mounted. The daemon is forked later and
  // inherits this namespace, which makes its mount visible here.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    reason_ = Why("cannot make a private mount namespace");
    return;
  }
  const int file = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0 || ::ftruncate(file, kImageBytes) != 0) {
    reason_ = Why("cannot make the image " + image.string());
    if (file >= 0) {
      ::close(file);
    }
    return;
  }
  ::close(file);
  const bool fat = kind == Kind::Fat;
  if (!Run({fat ? "mkfs.vfat" : "mkfs.exfat", image.string()})) {
    reason_ = std::string("cannot format the image (") + (fat ? "mkfs.vfat" : "mkfs.exfat") +
              ", from " + (fat ? "dosfstools" : "exfatprogs") + ")";
    return;
  }
  if (fat) {
    // With -f the program stays in the foreground, so daemon_ remains the pid of the process
    // serving the mount; -d does this for exfat-fuse.
    daemon_ = Start({"fusefat", "-f", "-o", "rw+", image.string(), at_.string()}, true);
  } else {
    // exfat-fuse takes a block device when run as root.
    const std::string device = LoopDevice(image, loop_, reason_);
    if (device.empty()) {
      return;
    }
    daemon_ = Start({"mount.exfat-fuse", "-d", device, at_.string()}, true);
  }
  // Closes the loop device on every way out from here; for FAT loop_ is -1 and nothing happens.
  struct LetGo {
    int& loop;
    ~LetGo() {
      if (loop >= 0) {
        ::close(loop);
        loop = -1;
      }
    }
  } letGo{loop_};
  // At most 200 waits of 10 ms, two seconds in all.
  for (int wait = 0; wait < 200 && !IsFuseMount(at_); ++wait) {
    int status = 0;
    if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
      // The child is already reaped, so the destructor must not signal a pid that may be reused.
      daemon_ = -1;
      reason_ = std::string("cannot mount the image (") + (fat ? "fusefat" : "exfat-fuse") + ")";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  mounted_ = IsFuseMount(at_);
  if (!mounted_) {
    reason_ = "the image was not mounted within two seconds";
  }
}

ImageMount::~ImageMount() {
  if (mounted_) {
    ::umount2(at_.c_str(), MNT_DETACH);
  }
  // Also stops a daemon that never mounted in time; waiting for its end comes before the image is
  // removed.
  if (daemon_ > 0) {
    ::kill(daemon_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_, &status, 0);
  }
  std::error_code ignored;
  fs::remove(at_.string() + ".img", ignored);
}

} // namespace gh::test
