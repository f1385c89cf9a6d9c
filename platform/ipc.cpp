/*
 * Connects the program with other processes: through Unix sockets whose path is built from a class
 * and a title, through TCP, through pipes or a socket pair to spawned children, and through
 * signals that a handler turns into bytes on a pipe. Descriptors are made close-on-exec so that
 * children do not inherit them by accident. Connections handed to callers are non-blocking, so
 * reads and writes are paired with xPlatformWait. The signal pipe and its two flags are the state
 * shared between calls, and xPlatformSignalFd has to run before xPlatformTakeSignals can report
 * anything.
 */
#include "platform/ipc.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char **environ;

namespace {

// Refuses an empty path and one that leaves no room for the terminating zero. The length covers
// the family, the path and that zero; it is left unset on failure.
bool makeSocketAddress(const std::string &path, sockaddr_un *address, socklen_t *length) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int newSocket(int family, int type) {
  // Setting close-on-exec at creation leaves no moment in which a spawn on another thread could
  // inherit the socket.
  return socket(family, type | SOCK_CLOEXEC, 0);
}

// A directory this user alone may use.
bool privateDirectory(const std::string &dir) {
  // An existing directory is accepted here, and the checks below decide whether it may be used.
  // lstat does not follow links, so a link in its place is refused, as is any group or other
  // permission: 0750 & 077 leaves 050.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// A variable that is set but empty counts as unset. Only the last part of the path is created, so
// its parent must exist already.
bool xPlatformRuntimeDir(std::string *dir) {
  if (const char *own = std::getenv("VEDEVEVARE_DIR"); own && *own) {
    *dir = own;
  } else if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    *dir = std::string(xdg) + "/vedevevare";
  } else {
    *dir = "/tmp/vedevevare-" + std::to_string(static_cast<unsigned long>(geteuid()));
  }
  return privateDirectory(*dir);
}

// The path is stored even when false is returned; false means that it does not fit a socket
// address.
bool xPlatformWindowPath(const std::string &dir, const std::string &windowClass,
                         const std::string &title, std::string *path) {
  *path = dir + "/" + windowClass + "." + title;
  sockaddr_un address;
  socklen_t length = 0;
  return makeSocketAddress(*path, &address, &length);
}

std::vector<std::string> xPlatformWindowTitles(const std::string &dir,
                                               const std::string &windowClass) {
  std::vector<std::string> titles;
  DIR *d = opendir(dir.c_str());
  if (!d) return titles;
  const std::string prefix = windowClass + ".";
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    // The name must be longer than the prefix, so an empty title is not listed. For class A the
    // entry A.b.c gives the title b.c. Names are not tested for a listener, so those left by ended
    // processes appear too.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
      titles.push_back(name.substr(prefix.size()));
  }
  closedir(d);
  return titles;
}

// A socket's file outlives the process that bound it, so only a successful connect proves a
// listener. The listener sees this probe as a connection that closes at once.
bool xPlatformWindowAlive(const std::string &path) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!makeSocketAddress(path, &address, &length)) return false;
  const int fd = newSocket(AF_UNIX, SOCK_STREAM);
  if (fd < 0) return false;
  const bool alive = connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
  close(fd);
  return alive;
}

int xPlatformWindowListen(const std::string &path) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!makeSocketAddress(path, &address, &length)) return -1;
  // The probe must come before the unlink, which would otherwise take the name away from a running
  // listener. The unlink is needed because bind fails on an existing file, even a stale one.
  if (xPlatformWindowAlive(path)) return -1;
  unlink(path.c_str());
  const int fd = newSocket(AF_UNIX, SOCK_STREAM);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd, 128) != 0) {
    close(fd);
    return -1;
  }
  setNonBlocking(fd);
  return fd;
}

// Binding the own path before connecting is what lets the accepting side learn it through
// xPlatformWindowAccept. With an empty own path the socket stays unnamed.
int xPlatformWindowConnect(const std::string &ownPath, const std::string &peerPath) {
  sockaddr_un peer;
  socklen_t peerLength = 0;
  if (!makeSocketAddress(peerPath, &peer, &peerLength)) return -1;
  const int fd = newSocket(AF_UNIX, SOCK_STREAM);
  if (fd < 0) return -1;
  if (!ownPath.empty()) {
    sockaddr_un own;
    socklen_t ownLength = 0;
    if (!makeSocketAddress(ownPath, &own, &ownLength)) {
      close(fd);
      return -1;
    }
    // A name left behind by an ended process of the same id is taken over.
    unlink(ownPath.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&own), ownLength) != 0) {
      close(fd);
      return -1;
    }
  }
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr *>(&peer), peerLength);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // bind created a file that closing the socket does not remove.
    if (!ownPath.empty()) unlink(ownPath.c_str());
    close(fd);
    return -1;
  }
  // Switched only now, so that the connect above waits for its result instead of returning early.
  setNonBlocking(fd);
  return fd;
}

int xPlatformWindowAccept(int listenFd, std::string *peerPath, std::int64_t *peerPid) {
  sockaddr_un address{};
  socklen_t length = sizeof address;
  const int fd = accept4(listenFd, reinterpret_cast<sockaddr *>(&address), &length,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  peerPath->clear();
  // An unnamed peer yields a length that ends before the path, and then the peer path stays empty.
  // strnlen is used since the stored path need not end with a zero.
  if (length > offsetof(sockaddr_un, sun_path)) {
    const std::size_t n = length - offsetof(sockaddr_un, sun_path);
    peerPath->assign(address.sun_path, strnlen(address.sun_path, n));
  }
  ucred cred{};
  socklen_t credLength = sizeof cred;
  *peerPid = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) == 0 ? cred.pid : 0;
  return fd;
}

void xPlatformRemoveFile(const std::string &path) { unlink(path.c_str()); }

// A null or empty host means the local machine, and only the first address found is tried. The
// pause comes between attempts, not after the last: 3 attempts at 200 ms sleep 400 ms in total. A
// socket that cannot be created is reported as noHost and ends the attempts.
xTcpConnectResult xPlatformTcpConnect(const char *host, int port, int attempts, int intervalMs,
                                      int *fd) {
  *fd = -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host && *host ? host : "127.0.0.1", service.c_str(), &hints, &found) != 0 ||
      !found)
    return xTcpConnectResult::noHost;
  xTcpConnectResult result = xTcpConnectResult::noConnection;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) xPlatformSleepMs(intervalMs);
    // A socket whose connect failed cannot be used again: one per attempt.
    const int s = newSocket(found->ai_family, SOCK_STREAM);
    if (s < 0) {
      result = xTcpConnectResult::noHost;
      break;
    }
    int rc;
    do {
      rc = connect(s, found->ai_addr, found->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      const int one = 1;
      // Small messages go out at once instead of being held back to be joined with later ones.
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      setNonBlocking(s);
      *fd = s;
      result = xTcpConnectResult::ok;
      break;
    }
    close(s);
  }
  freeaddrinfo(found);
  return result;
}

// With port 0 the system picks a free port, which is why the port is read back from the bound
// socket. It is stored in host byte order, and only on success.
int xPlatformTcpListen(const char *address, int port, int *boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address && *address ? address : "127.0.0.1", service.c_str(), &hints, &found) !=
          0 ||
      !found)
    return -1;
  const int fd = newSocket(found->ai_family, SOCK_STREAM);
  if (fd < 0) {
    freeaddrinfo(found);
    return -1;
  }
  const int one = 1;
  // Lets the port be bound again while closed connections of an earlier listener still linger in
  // the system.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok = bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 128) == 0;
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (!ok || getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
    close(fd);
    return -1;
  }
  *boundPort = bound.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
  setNonBlocking(fd);
  return fd;
}

int xPlatformTcpAccept(int listenFd) {
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Zero is the end of the stream, so having no data at the moment needs a result of its own.
long xPlatformReadSome(int fd, void *buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? xReadNothingNow : xReadFailed;
  }
}

// Returns the number of bytes taken, 0 when there is no room now and -1 on failure. MSG_NOSIGNAL
// turns a closed peer into an error instead of SIGPIPE; the plain write for pipes has no such flag
// and relies on SIGPIPE being ignored, which xPlatformSignalFd arranges.
long xPlatformWriteSome(int fd, const void *data, std::size_t size) {
  for (;;) {
    ssize_t n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, data, size);  // a pipe (non-blocking)
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// Blocks without a time limit until everything is taken or the descriptor fails. On false an
// unknown part of the data may already have been sent.
bool xPlatformWriteAll(int fd, const void *data, std::size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const long n = xPlatformWriteSome(fd, p, size);
    if (n < 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    if (size > 0) {
      // The result of the wait is not examined: if the peer has hung up, the next write attempt
      // reports the failure.
      xWaitItem item{fd, xWaitWrite, 0};
      if (xPlatformWait(&item, 1, -1) < 0) return false;
    }
  }
  return true;
}

// Returns the number of ready items, 0 on timeout or -1 on failure; a negative timeout waits
// without end. The remaining time is worked out anew on each round, so a 100 ms wait interrupted
// after 30 ms goes on for 70, not for another 100.
int xPlatformWait(xWaitItem *items, std::size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = items[i].fd;
    fds[i].events = static_cast<short>(((items[i].wanted & xWaitRead) ? POLLIN : 0) |
                                       ((items[i].wanted & xWaitWrite) ? POLLOUT : 0));
    items[i].ready = 0;
  }
  const std::int64_t deadline = timeoutMs < 0 ? 0 : xPlatformMonotonicMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const std::int64_t left = deadline - xPlatformMonotonicMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int n = poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // poll may wake a little before the deadline: the wait is given in
    // milliseconds and is kept.
    if (n == 0 && timeoutMs > 0 && xPlatformMonotonicMs() < deadline) continue;
    for (std::size_t i = 0; i < count; ++i) {
      const short r = fds[i].revents;
      // poll reports hangup and error whether or not they were asked for. Hangup can come together
      // with readable data, so the rest may still have to be read.
      items[i].ready = ((r & POLLIN) ? xWaitRead : 0) | ((r & POLLOUT) ? xWaitWrite : 0) |
                       ((r & POLLHUP) ? xWaitHangup : 0) |
                       ((r & (POLLERR | POLLNVAL)) ? xWaitError : 0);
    }
    return n;
  }
}

void xPlatformCloseFd(int fd) {
  if (fd >= 0) close(fd);
}

std::int64_t xPlatformMonotonicMs() {
  // The monotonic clock is not moved by changes to the time of day, which deadlines depend on.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void xPlatformSleepMs(int ms) {
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left back into t, so an interrupted sleep continues with the
  // remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

std::int32_t xPlatformTimeOfDayStamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  // The decimal digits read as hours, minutes, seconds and milliseconds: 13:05:09.042 gives
  // 130509042. The largest values stay near 236 million and fit 32 bits. Differences between two
  // stamps are not elapsed milliseconds.
  return local.tm_hour * 10000000 + local.tm_min * 100000 + local.tm_sec * 1000 +
         static_cast<std::int32_t>(now.tv_nsec / 1000000);
}

std::string xPlatformHostName() {
  char name[1026] = {};
  if (gethostname(name, 1025) != 0) return {};
  // A name that had to be truncated may come without a terminating zero.
  name[1025] = '\0';
  return name;
}

bool xPlatformCurrentDirectory(std::string *dir, std::size_t maxLength) {
  // The extra byte holds the terminating zero; a directory path longer than maxLength makes the
  // call fail.
  std::vector<char> buffer(maxLength + 1);
  if (!getcwd(buffer.data(), buffer.size())) return false;
  *dir = buffer.data();
  return true;
}

namespace {
// A descriptor above the ones a child is given (0 to 4), close-on-exec; the
// original is closed.
int above(int fd) {
  // If this process runs with some of its low descriptors closed, a new socket may get one of
  // those numbers. The child's file actions would then overwrite it before it is duplicated to 3
  // and 4.
  if (fd > 4) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  close(fd);
  return moved;
}

// The environment of a child: this process's, with the entries of setEnv
// in place of those of the same names; an entry without '=' only removes.
std::vector<std::string> childEnvironment(const std::vector<std::string> &setEnv) {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Whole names are compared, so A=1 replaces A=0 but leaves AB=0 alone.
    for (const std::string &s : setEnv)
      if (s.substr(0, s.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const std::string &s : setEnv)
    if (s.find('=') != std::string::npos) env.push_back(s);
  return env;
}

// The texts as the null-ended array that exec takes.
std::vector<char *> execArray(const std::vector<std::string> &texts) {
  std::vector<char *> array;
  // The pointers refer into the given strings, which must stay alive and unchanged until the spawn
  // is done.
  for (const std::string &t : texts) array.push_back(const_cast<char *>(t.c_str()));
  array.push_back(nullptr);
  return array;
}

// One connection made for a child: the end this process keeps and the end
// the child is given.
struct ChildLink {
  // -1 marks an end that was not made, which close() skips.
  int own = -1;
  int child = -1;
  void close() {
    if (own >= 0) ::close(own);
    if (child >= 0) ::close(child);
  }
  // After the spawn: the child's end is closed here; the own end goes to
  // *kept, non-blocking, when the child started, else it is closed too.
  void settle(bool started, int *kept) {
    ::close(child);
    if (!started) {
      ::close(own);
      return;
    }
    // The two ends have separate status flags, so the child's end remains blocking, as ordinary
    // programs expect.
    setNonBlocking(own);
    *kept = own;
  }
};

// The connections a child is spawned with.
struct ChildLinks {
  ChildLink output, input, channel;
  void close() {
    output.close();
    input.close();
    channel.close();
  }
};

// Makes the connections that were asked for and the file actions that give
// the child its ends, in this order: standard output to a pipe; standard
// input from a pipe, else /dev/null when the output is piped; the channel.
// False when a connection cannot be made (those made are closed again).
bool prepareChildLinks(bool output, bool input, bool channel, ChildLinks *links,
                       posix_spawn_file_actions_t *actions) {
  if (output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // A pipe is read from its first descriptor and written to its second: this process keeps the
    // reading end of the output here, and the writing end of the input below.
    links->output = {fds[0], fds[1]};
    // The duplicate loses close-on-exec and survives into the child, while both original ends
    // close there.
    posix_spawn_file_actions_adddup2(actions, fds[1], 1);
  }
  if (input) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      links->close();
      return false;
    }
    links->input = {fds[1], fds[0]};
    posix_spawn_file_actions_adddup2(actions, fds[0], 0);
  } else if (output) {
    // Without this the child would share this process's standard input and could take text meant
    // for it.
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (channel) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      links->close();
      return false;
    }
    links->channel = {above(pair[0]), above(pair[1])};
    // File actions run in the order they were added, so these come after any redirection above and
    // replace it.
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions, links->channel.child, 3);
    posix_spawn_file_actions_adddup2(actions, links->channel.child, 4);
  }
  return true;
}

// The child starts with default signal handling and an empty mask.
void defaultSignals(posix_spawnattr_t *attr) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Starting a program resets handlers by itself but keeps ignored signals ignored. Without this
  // the child would inherit the ignored SIGPIPE set up by xPlatformSignalFd.
  posix_spawnattr_setsigdefault(attr, &all);
  posix_spawnattr_setsigmask(attr, &none);
  // The signal set and the mask take effect only when these flags ask for them.
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// channel: a connected pair of sockets whose one end becomes the child's
// descriptors 3 (read) and 4 (write) and whose other end *channel receives;
// the child's standard output and error then go to /dev/null.
std::int64_t spawnChild(const std::vector<std::string> &argv,
                        const std::vector<std::string> &setEnv, int *outputFd,
                        int *channel = nullptr, int *inputFd = nullptr) {
  if (argv.empty()) return -1;
  // A named local, because envp points into its strings until posix_spawnp returns.
  const std::vector<std::string> env = childEnvironment(setEnv);
  std::vector<char *> args = execArray(argv), envp = execArray(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  ChildLinks links;
  if (!prepareChildLinks(outputFd, inputFd, channel, &links, &actions)) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  defaultSignals(&attr);
  pid_t pid = -1;
  // The program is searched for along PATH when its name has no slash. An error comes back as the
  // return value, not through errno.
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  const bool started = rc == 0;
  // Settling closes this process's copy of the child's end. Were the writing end to stay open
  // here, reading the output would not reach its end after the child exits. When the spawn failed,
  // the caller's descriptors are left as they were.
  if (outputFd) links.output.settle(started, outputFd);
  if (inputFd) links.input.settle(started, inputFd);
  if (channel) links.channel.settle(started, channel);
  return started ? static_cast<std::int64_t>(pid) : -1;
}
}  // namespace

std::int64_t xPlatformSpawn(const std::vector<std::string> &argv,
                            const std::vector<std::string> &setEnv) {
  return spawnChild(argv, setEnv, nullptr);
}

// A null pointer leaves that connection out. With piped output but no input pipe the child reads
// from /dev/null; standard error remains shared with this process.
std::int64_t xPlatformSpawnPiped(const std::vector<std::string> &argv,
                                 const std::vector<std::string> &setEnv, int *outputFd, int *inputFd) {
  return spawnChild(argv, setEnv, outputFd, nullptr, inputFd);
}

bool xPlatformProcessCpuMs(std::int64_t pid, std::int64_t *ms) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
  std::FILE *f = std::fopen(path, "r");
  if (!f) return false;
  char line[1024] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // The command name (field 2) may hold blanks: the fields after it are
  // counted from its closing parenthesis.
  const char *rest = got ? std::strrchr(line, ')') : nullptr;
  unsigned long long user = 0, system = 0;
  // Eleven fields are skipped, from the state (field 3) to field 13, which leaves user and system
  // time in clock ticks. With 100 ticks per second, 250 + 50 ticks become 3000 ms. The last
  // parenthesis is searched for because the name may contain one itself.
  if (!rest || std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                           &system) != 2)
    return false;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return false;
  *ms = static_cast<std::int64_t>((user + system) * 1000ULL / static_cast<unsigned long long>(ticks));
  return true;
}

std::int64_t xPlatformSpawnWithChannel(const std::vector<std::string> &argv,
                                       const std::vector<std::string> &setEnv, int *channelFd) {
  return spawnChild(argv, setEnv, nullptr, channelFd);
}

void xPlatformSignalProcess(std::int64_t pid, bool hard) {
  // Zero and negative numbers would address whole process groups, so they are ignored.
  if (pid > 0) kill(static_cast<pid_t>(pid), hard ? SIGKILL : SIGTERM);
}

void xPlatformSuspendProcess(std::int64_t pid, bool suspend) {
  if (pid > 0) kill(static_cast<pid_t>(pid), suspend ? SIGSTOP : SIGCONT);
}

// Checks before looking at the clock, so a timeout of 0 still tests once. An exit code is passed
// on as it is, and a signal adds 128: SIGKILL (9) gives 137. It also returns false when the
// process is not a child or has already been collected by xPlatformReapChildren.
bool xPlatformWaitChild(std::int64_t pid, int timeoutMs, int *status) {
  const std::int64_t deadline = xPlatformMonotonicMs() + timeoutMs;
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(static_cast<pid_t>(pid), &raw, WNOHANG);
    if (r == static_cast<pid_t>(pid)) {
      *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }
    if (r < 0 || xPlatformMonotonicMs() >= deadline) return false;
    xPlatformSleepMs(2);
  }
}

// Loops because one SIGCHLD may stand for several ended children. It collects any child and drops
// its status, so a later xPlatformWaitChild for the same process cannot succeed.
std::vector<std::int64_t> xPlatformReapChildren() {
  std::vector<std::int64_t> ended;
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) break;
    ended.push_back(pid);
  }
  return ended;
}

// Signal 0 only tests for existence, and EPERM means that the process exists but belongs to
// someone else. An ended child that has not been collected yet still counts as alive.
bool xPlatformProcessAlive(std::int64_t pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {
int gSignalPipe[2] = {-1, -1};
// The handler may do little more than set such flags and write a byte, so the real work is left to
// whoever reads the pipe.
volatile sig_atomic_t gTerminate = 0;
volatile sig_atomic_t gChildEnded = 0;

void onSignal(int signal) {
  // The handler can run between a system call and the check of its errno, so the write below must
  // not leave its own error there.
  const int saved = errno;
  if (signal == SIGCHLD) gChildEnded = 1;
  else gTerminate = 1;
  // The flag is set before the byte is written, so a reader woken by the byte finds it. A failed
  // write to a full pipe does no harm, since the bytes already waiting will wake the reader.
  const char byte = 0;
  if (gSignalPipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &byte, 1);
  }
  errno = saved;
}
}  // namespace

int xPlatformSignalFd() {
  // The pipe is made before the handlers are installed and is reused when the function is called
  // again.
  if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGCHLD, &action, nullptr);
  // Writing to a closed pipe then fails with an error instead of ending the program.
  signal(SIGPIPE, SIG_IGN);
  return gSignalPipe[0];
}

// The pipe is drained before the flags are read, so a signal arriving later leaves a fresh byte
// behind. The terminate flag stays set once raised, while the child flag is cleared, so the caller
// should collect all ended children in response.
void xPlatformTakeSignals(bool *terminate, bool *childEnded) {
  char drain[64];
  while (gSignalPipe[0] >= 0 && read(gSignalPipe[0], drain, sizeof drain) > 0) {
  }
  *terminate = gTerminate != 0;
  *childEnded = gChildEnded != 0;
  gChildEnded = 0;
}

// A null value removes the variable, whereas an empty text sets it to empty.
void xPlatformSetEnv(const char *name, const char *value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

bool xPlatformMakeTempDir(std::string *path) {
  // mkdtemp replaces the X characters in place, so this must be a writable array. The caller has
  // to remove the directory.
  char pattern[] = "/tmp/vdvXXXXXX";
  if (!mkdtemp(pattern)) return false;
  *path = pattern;
  return true;
}

bool xPlatformWakePipe(int *readFd, int *writeFd) {
  // With both ends non-blocking, a full pipe does not hold up the side that wakes, and draining
  // stops when the pipe is empty.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  *readFd = fds[0];
  *writeFd = fds[1];
  return true;
}

// Reads may deliver less than asked for, so they are repeated until the buffer is full. On false
// it may be partly filled and must not be used.
bool xPlatformRandomBytes(void *buffer, std::size_t size) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto *out = static_cast<unsigned char *>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return done == size;
}
