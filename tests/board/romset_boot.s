! A few SH-3 instructions placed at the reset vector of a synthetic ROM set:
! the ROM-set tests check they land in the program ROM as the CPU sees them.
        .text
start:
        mov     #1, r0
        mov     #2, r1
        add     r0, r1
loop:
        bra     loop
        nop
