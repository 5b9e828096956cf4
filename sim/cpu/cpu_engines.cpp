// The one place that knows both engines: the interface (cpu_engine.h) sits
// below them, and whoever runs a CPU asks here for the kind it wants.
#include "sim/cpu/cpu_engine.h"

#include "sim/cpu/interp_engine.h"
#include "sim/cpu/unicorn_engine.h"

namespace sim::emu {

std::unique_ptr<CpuEngine> makeCpuEngine(EngineKind kind, const CpuSetup& setup, CpuClient* client, std::string* error) {
  return kind == EngineKind::Interp ? makeInterpEngine(setup, client, error) : makeUnicornEngine(setup, client, error);
}

}  // namespace sim::emu
