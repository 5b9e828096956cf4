// Unicorn (QEMU's translator) in its Cortex-M0 model as a CpuEngine: the
// interpreter's oracle in the lockstep tests; it takes no exceptions.
#ifndef SIM_CPU_UNICORN_ENGINE_H
#define SIM_CPU_UNICORN_ENGINE_H

#include <memory>
#include <string>

#include "sim/cpu/cpu_engine.h"

namespace sim::emu {

std::unique_ptr<CpuEngine> makeUnicornEngine(const CpuSetup& setup, CpuClient* client, std::string* error);

}  // namespace sim::emu

#endif  // SIM_CPU_UNICORN_ENGINE_H
