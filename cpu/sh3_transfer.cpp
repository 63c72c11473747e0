// The data transfer handlers (bodies in sh3_transfer.h).
#include "cpu/sh3_transfer.h"

#define SH3_DEFINE_HANDLER(name) \
    void name(sh3_cpu* cpu, uint16_t opcode) { sh3_impl::transfer::name(cpu, opcode); }
SH3_TRANSFER_HANDLERS(SH3_DEFINE_HANDLER)
#undef SH3_DEFINE_HANDLER
