! TRAPA into a handler at VBR + 0x100 (the tests set VBR to 0x0C000000,
! which the test memory mirrors onto 0), which returns with RTE.

        .text
        .org    0x000
        trapa   #0x20
        add     #1,r1           ! after the return
        nop

        .org    0x100
        mov     #5,r2           ! bank 1
        rte
        add     #16,r3          ! RTE's delay slot, back in bank 0
