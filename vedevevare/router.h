// The message router: one thread, one event loop over the local window, the
// TCP listener and every client channel.
//
// It assigns pids at registration (1111 -> 1211, then 1005), delivers
// addressed messages unchanged except that the sender field is always the
// sending channel's registered pid, answers its own requests 1101 (start a
// tool from the tool table), 1103 (is a pid alive), 1104 (running tools of a
// type: status, count, the first pid, then the others) and 1112 (help directory), forwards 3003 and 26001 to the other
// clients, and answers any other unaddressed request R with reply(R) and a
// non-zero status.  A client that goes away without saying 3003 is announced
// to the others with 3003 as if it had said it.  A request addressed to a pid
// that is neither registered nor starting is answered by the router itself
// (sender 0) with status 1009, "Vedevevare has no such client pid"; one to a
// starting tool that has too many messages waiting, with 1014.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vedevevare/protocol/pmspin.h"
#include "vedevevare/protocol/pmwire.h"

struct RouterOptions {
  std::string address;     // TCP listening address; empty: loopback
  int port = 0;            // 0: the system chooses
  bool tcp = true;         // listen on TCP at all
  std::string toolTable;   // file of "type command words..." lines
  std::string helpDirectory;
  bool verbose = false;    // one line per routed message on standard error
};

class Router {
 public:
  explicit Router(RouterOptions options);
  ~Router();
  // Opens the window and the TCP listener; false (with a line on standard
  // error) when that is impossible.
  bool start();
  std::int32_t pid() const { return ownPid_; }
  int tcpPort() const { return tcpPort_; }
  // Runs until SIGINT or SIGTERM; returns the exit status.
  int run();

 private:
  struct Channel {
    int fd = -1;
    bool local = false;
    std::int64_t peerProcess = 0;  // local: the process as the system names it
    pmChannelInput in;
    std::string out;
    std::size_t outStart = 0;
    bool registered = false;
    bool saidEnded = false;  // the client sent 3003 itself
    bool closing = false;    // close once `out` is written
    bool dead = false;
    bool inputEnded = false;  // end of stream read; taken items are still handled
    // Local: WM_COPYDATA records handled whose return value is not written.
    int unanswered = 0;
    // While a receiver of this channel's messages has too much output
    // waiting, nothing more of this channel is read or handled.
    Channel *heldBy = nullptr;
    bool resume = false;  // held input is to be handled in this turn
    std::int32_t pid = 0;
    std::int32_t toolType = 0;
    std::string name;
  };
  // A tool started by 1101 that has not registered yet: messages addressed to
  // it wait here.
  struct Starting {
    std::int32_t toolType = 0;
    std::vector<pmWireMessage> held;
  };

  void acceptLocal();
  void acceptTcp();
  void readChannel(Channel &c);
  // Handles the complete items of c's input until it is held or closed.
  void handleInput(Channel &c);
  // Lets held channels go on whose receiver has caught up.
  void resumeHeld();
  void writeChannel(Channel &c);
  void handle(Channel &c, pmWireMessage &m);
  void handleRegistration(Channel &c, const pmWireMessage &m);
  void handleRequest(Channel &c, const pmWireMessage &m);
  void startTool(Channel &c, const pmWireMessage &m);
  void deliver(Channel &to, const pmWireMessage &m);
  // Writes the return values owed to a local channel for the records taken
  // from it.  They go out in front of the next message to it, else once half
  // of its send window has gathered; a held channel gets none, so that its
  // sends wait.
  void payReturns(Channel &c);
  // Sends the router's own message (sender 0) to a channel.
  void answer(Channel &to, std::int32_t number, const std::string &text);
  // A request that cannot be delivered is answered here, with the code of
  // the reason and its text, so that its sender does not wait for ever.
  void refuse(Channel &to, std::int32_t request, std::int32_t code);
  void broadcast(const Channel *except, const pmWireMessage &m);
  void announceEnd(std::int32_t pid);
  void drop(Channel &c);
  void reapChildren();
  void loadToolTable();
  std::int32_t newTcpPid();

  RouterOptions options_;
  std::int32_t ownPid_ = 0;
  std::string runtimeDir_;
  std::string windowPath_;
  int windowFd_ = -1;
  int tcpFd_ = -1;
  int tcpPort_ = 0;
  int signalFd_ = -1;
  std::vector<std::unique_ptr<Channel>> channels_;  // in order of arrival
  std::map<std::int32_t, Channel *> byPid_;
  std::map<std::int32_t, Starting> starting_;
  std::map<std::int32_t, std::vector<std::string>> tools_;
  std::int32_t nextTcpPid_ = 5000000;
  Channel *current_ = nullptr;  // the channel whose message is being handled
  pmSpinWait spin_;
};
