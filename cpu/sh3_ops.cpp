// The integer, branch and system instruction handlers (bodies in sh3_ops.h).
#include "cpu/sh3_ops.h"

#define SH3_DEFINE_HANDLER(name) \
    void name(sh3_cpu* cpu, uint16_t opcode) { sh3_impl::ops::name(cpu, opcode); }
SH3_OPS_HANDLERS(SH3_DEFINE_HANDLER)
#undef SH3_DEFINE_HANDLER
