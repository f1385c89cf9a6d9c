// Generated MSC/PR charts in the form the MSC log writes: instance heads,
// messages (out, then in a few events later), lost outputs, timers set,
// reset and expired, conditions, actions, created and stopped instances,
// with time and reference comments.  Deterministic for a given seed.  Used
// by the tests, the benchmark and as fuzz seeds.
#pragma once
#include <string>

namespace mscgen {

struct Counts {
  int heads = 0;     // instance heads
  int outs = 0;      // out statements (messages, lost ones included)
  int lost = 0;      // lost outputs
  int sets = 0;
  int timeouts = 0;
  int resets = 0;
  int creates = 0;
  int stops = 0;
  int conditions = 0;
  int actions = 0;
};

// A chart of `events` event statements over `instances` process instances
// (plus the environment, and a few created ones).
std::string generateChart(int events, int instances, unsigned seed, Counts *counts = nullptr);

}  // namespace mscgen
