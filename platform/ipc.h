// Sockets, waits, clocks and child processes for the tool world: the message
// router and its clients use these and never the operating system directly.
//
// Local "windows" are Unix-domain stream sockets in one runtime directory; a
// window's socket file is named "<class>.<title>".  TCP is plain IPv4/IPv6.
// Every descriptor returned here is close-on-exec and non-blocking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- runtime directory and local windows --------------------------------

// The directory in which the local windows live: $VEDEVEVARE_DIR when set,
// else "$XDG_RUNTIME_DIR/vedevevare", else "/tmp/vedevevare-<uid>".  It is
// created with mode 0700 when missing; an existing directory is accepted only
// when it is a real directory (not a link) owned by this user and not open to
// others.  False when no such directory can be had.
bool xPlatformRuntimeDir(std::string *dir);

// The socket path of the window (class, title) in dir; false when the path
// would not fit into a socket address.
bool xPlatformWindowPath(const std::string &dir, const std::string &windowClass,
                         const std::string &title, std::string *path);

// The titles of the windows of a class found in dir, in directory order.
// Only names are listed; whether a window is alive is xPlatformWindowAlive.
std::vector<std::string> xPlatformWindowTitles(const std::string &dir,
                                               const std::string &windowClass);

// A window is alive when its socket accepts a connection.
bool xPlatformWindowAlive(const std::string &path);

// Creates a listening window at path.  A socket file left behind by a window
// that is no longer alive is replaced; a live one makes this fail (-1).
int xPlatformWindowListen(const std::string &path);

// Connects to the window at peerPath.  When ownPath is not empty the
// connecting end is bound to that name first (the caller's own window), so the
// other side sees it as the peer's address.  -1 on failure.
int xPlatformWindowConnect(const std::string &ownPath, const std::string &peerPath);

// Accepts one connection on a listening window.  peerPath receives the name
// the peer bound (empty when none), peerPid the peer's process id as the
// system vouches for it (0 when unknown).  -1 when nothing is waiting.
int xPlatformWindowAccept(int listenFd, std::string *peerPath, std::int64_t *peerPid);

// Removes a socket file.
void xPlatformRemoveFile(const std::string &path);

// ---- TCP -------------------------------------------------------------------

// Result of xPlatformTcpConnect.
enum class xTcpConnectResult { ok, noHost, noConnection };

// Resolves host, then tries to connect to its first address at port up to
// `attempts` times, `intervalMs` apart.  noHost: the name does not resolve or
// no socket could be made; noConnection: every attempt failed.
xTcpConnectResult xPlatformTcpConnect(const char *host, int port, int attempts, int intervalMs,
                                      int *fd);

// Listens on address:port (port 0: the system chooses; address null or empty:
// the loopback address).  Returns the socket and the bound port, or -1.
int xPlatformTcpListen(const char *address, int port, int *boundPort);

// Accepts one TCP connection; -1 when nothing is waiting.
int xPlatformTcpAccept(int listenFd);

// ---- reading, writing, waiting ----------------------------------------------

// Reads what is there, up to size bytes: > 0 bytes read, 0 end of stream,
// xReadFailed on an error, xReadNothingNow when nothing is there now.
inline constexpr long xReadFailed = -1;
inline constexpr long xReadNothingNow = -2;
long xPlatformReadSome(int fd, void *buffer, std::size_t size);

// Writes what the socket (or non-blocking pipe) takes now without waiting: bytes written (possibly
// 0), or -1 when the channel is broken.
long xPlatformWriteSome(int fd, const void *data, std::size_t size);

// Writes every byte, waiting as long as needed; false when the channel is
// broken.
bool xPlatformWriteAll(int fd, const void *data, std::size_t size);

// One descriptor to wait on and what for; after xPlatformWait, ready tells
// what happened.
inline constexpr unsigned xWaitRead = 1, xWaitWrite = 2, xWaitHangup = 4, xWaitError = 8;
struct xWaitItem {
  int fd;
  unsigned wanted;
  unsigned ready;
};

// Waits until one of the items is ready or timeoutMs has passed (-1: no
// limit).  The time-out is honoured to the millisecond across interruptions.
// Returns the number of ready items, 0 on time-out, -1 on failure.
int xPlatformWait(xWaitItem *items, std::size_t count, int timeoutMs);

void xPlatformCloseFd(int fd);

// ---- clocks and names ----------------------------------------------------------

// Milliseconds of a monotonic clock.
std::int64_t xPlatformMonotonicMs();
// Sleeps for ms milliseconds.
void xPlatformSleepMs(int ms);
// The local time of day as the decimal digits HHMMSSmmm.
std::int32_t xPlatformTimeOfDayStamp();
// The local host name (at most 1025 bytes); empty when unknown.
std::string xPlatformHostName();
// The current working directory; false when it cannot be read or is longer
// than maxLength characters.
bool xPlatformCurrentDirectory(std::string *dir, std::size_t maxLength);

// ---- processes and signals -------------------------------------------------------

// Starts argv[0] (looked up in PATH when it has no '/') with the given
// arguments and this process's environment plus the settings in setEnv
// ("NAME=value"; a bare "NAME" removes the variable).  Returns the child's
// process id or -1.
std::int64_t xPlatformSpawn(const std::vector<std::string> &argv,
                            const std::vector<std::string> &setEnv);

// Collects ended children without waiting; returns their process ids.
std::vector<std::int64_t> xPlatformReapChildren();

// Whether a process with this id exists.
bool xPlatformProcessAlive(std::int64_t pid);

// Catches SIGINT, SIGTERM and SIGCHLD and ignores SIGPIPE.  Returns a
// descriptor that becomes readable when one of them arrives (-1 on failure).
int xPlatformSignalFd();
// After the descriptor became readable: takes the arrivals and reports
// whether a termination request and whether a child's end was among them.
void xPlatformTakeSignals(bool *terminate, bool *childEnded);

// Starts a child like xPlatformSpawn with its standard output on a pipe whose
// reading end (non-blocking) is returned in *outputFd; standard input is
// /dev/null, or, when inputFd is given, a pipe whose writing end
// (non-blocking) is returned there.  Returns the child's process id or -1.
std::int64_t xPlatformSpawnPiped(const std::vector<std::string> &argv,
                                 const std::vector<std::string> &setEnv, int *outputFd,
                                 int *inputFd = nullptr);
// The processor time (user and system) a process has used so far, in
// milliseconds; false when it cannot be read.
bool xPlatformProcessCpuMs(std::int64_t pid, std::int64_t *ms);
// Starts a child like xPlatformSpawn with a channel: a socket, returned
// non-blocking in *channelFd, whose other end is the child's descriptor 3
// (what it reads) and 4 (what it writes).  Standard input, output and error
// are /dev/null.  Returns the child's process id or -1.
std::int64_t xPlatformSpawnWithChannel(const std::vector<std::string> &argv,
                                       const std::vector<std::string> &setEnv, int *channelFd);
// Sends SIGTERM (hard: SIGKILL) to a process.
void xPlatformSignalProcess(std::int64_t pid, bool hard);
// Stops a process where it is (SIGSTOP), or lets it go on (SIGCONT).
void xPlatformSuspendProcess(std::int64_t pid, bool suspend);
// Waits at most timeoutMs for the child to end; true with its exit status
// (128 + signal number when a signal ended it).
bool xPlatformWaitChild(std::int64_t pid, int timeoutMs, int *status);

// Sets (value null: removes) a variable of this process's environment.
void xPlatformSetEnv(const char *name, const char *value);
// Creates a new private directory under /tmp; false on failure.
bool xPlatformMakeTempDir(std::string *path);

// ---- wake-ups and random bytes ----------------------------------------------------

// A pipe (both ends non-blocking, close-on-exec) for one thread to wake
// another that waits on the reading end; false on failure.
bool xPlatformWakePipe(int *readFd, int *writeFd);
// Fills the buffer from the system's source of random bytes; false when it
// cannot be read.
bool xPlatformRandomBytes(void *buffer, std::size_t size);
