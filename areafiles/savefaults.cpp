// The tests' seam into a save; see savefaults.h. Nothing is set outside
// the tests, so each call costs a count and a comparison.
#include "areafiles/savefaults.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace plintago {

int linkrefusal = 0;
int exchangerefusal = 0;
int faultat = 0;
int faulterr = 0;
const char* pausebefore = nullptr;
int pausems = 0;
const char* raisebefore = nullptr;
int raisesignal = 0;
const char* callsmade[maxcalls];
int callcount = 0;

void startcalls() { callcount = 0; }

int faultpoint(const char* call) {
  if (callcount < maxcalls) callsmade[callcount] = call;
  ++callcount;
  if (pausebefore && std::strcmp(pausebefore, call) == 0) {
    struct timespec ts = {pausems / 1000, (pausems % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    pausebefore = nullptr;
  }
  if (raisebefore && std::strcmp(raisebefore, call) == 0) {
    raisebefore = nullptr;
    kill(getpid(), raisesignal);
  }
  return callcount == faultat ? faulterr : 0;
}

}  // namespace plintago
