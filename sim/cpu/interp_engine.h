// The ARMv6-M interpreter (armv6m_core.h) as a CpuEngine: exact at every
// instruction boundary, a peripheral access one call with its own PC, a RAM
// store in place, the core the exception model works on.
#ifndef SIM_CPU_INTERP_ENGINE_H
#define SIM_CPU_INTERP_ENGINE_H

#include <memory>
#include <string>

#include "sim/cpu/cpu_engine.h"

namespace sim::emu {

std::unique_ptr<CpuEngine> makeInterpEngine(const CpuSetup& setup, CpuClient* client, std::string* error);

}  // namespace sim::emu

#endif  // SIM_CPU_INTERP_ENGINE_H
