// The digest_request model through the whole kernel, all traces off,
// against the same work done by a plain loop: the six text copies, the
// concatenation, the copy into the octet array and the MD5.
//
//   AuthParamKernel/<identity length>   one Auth_param transition
//   AuthParamPlain/<identity length>    the reference
//
// After the run the ratio kernel / plain is printed for each length
// (goal: at most 2 for 16 characters, at most 2.5 for 200).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "predefined/charstring.h"
#include "plain_digest.h"
#include "predefined/predefined.h"
#include "ratio.h"

namespace {

const char *const kTexts[] = {"example.org realm", "secret-password", "REGISTER", "example.com", "0123456789abcdef"};

SDL_Charstring heapText(const std::string &s) {
  return xCharstringFromChars(s.data(), static_cast<std::int32_t>(s.size()));
}

void AuthParamKernel(benchmark::State &state) {
  const std::string identity(static_cast<std::size_t>(state.range(0)), 'u');
  xResetHooks();
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.registerModel = xRegisterDigestRequest;
  xStart(0, nullptr);
  xMainLoopStep();  // start transition
  xProcessInstance *instance = yProcess_digest_request.activeList;
  // The texts are made once, so that the loop builds no std::string.
  const std::string texts[5] = {kTexts[0], kTexts[1], kTexts[2], kTexts[3], kTexts[4]};
  for (auto _ : state) {
    auto *s = reinterpret_cast<ySignal_Auth_param *>(xAllocSignal(&ySignal_Auth_param_node, instance->Self, xEnvPId));
    s->Param1 = heapText(identity);
    s->Param2 = heapText(texts[0]);
    s->Param3 = heapText(texts[1]);
    s->Param4 = heapText(texts[2]);
    s->Param5 = heapText(texts[3]);
    s->Param6 = heapText(texts[4]);
    xOutput(&s->k, nullptr);
    xMainLoopStep();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AuthParamKernel)->Arg(16)->Arg(200);

// The same work without the kernel.
void AuthParamPlain(benchmark::State &state) {
  const std::string identity(static_cast<std::size_t>(state.range(0)), 'u');
  const char *params[6] = {identity.c_str(), kTexts[0], kTexts[1], kTexts[2], kTexts[3], kTexts[4]};
  PlainDigest plain;
  for (auto _ : state) plain.run(params);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AuthParamPlain)->Arg(16)->Arg(200);


}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char *length : {"16", "200"}) {
    const double r = reporter.ratio(std::string("AuthParamKernel/") + length, std::string("AuthParamPlain/") + length);
    if (r >= 0)
      std::printf("identity of %s characters: kernel / plain = %.2f (goal <= %s)\n", length, r,
                  std::string(length) == "16" ? "2" : "2.5");
  }
  benchmark::Shutdown();
  return 0;
}
